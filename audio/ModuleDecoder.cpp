// Tracker modules through libopenmpt, rendered straight at the output rate.
#include "audio/AudioLibrary.h"
#include "audio/Decoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

namespace vu2::audio::detail {

namespace {

class ModuleDecoder final : public Decoder {
public:
    ~ModuleDecoder() override
    {
        if (mod_)
            openmpt_module_destroy(mod_);
    }

    int Open(const uint8_t* data, size_t size, uint32_t rate)
    {
        mod_ = openmpt_module_create_from_memory2(data, size, nullptr, nullptr, openmpt_error_func_ignore, nullptr,
                                                  nullptr, nullptr, nullptr);
        if (!mod_)
            return kErrorFileForm;
        // Without this libopenmpt fades out past the song's end, and the end
        // would come 0.1 s late.
        openmpt_module_ctl_set_text(mod_, "play.at_end", "stop");
        const double seconds = openmpt_module_get_duration_seconds(mod_);
        if (!(seconds >= 0.0) || seconds > 24.0 * 3600.0)
            return kErrorFormat;
        format_ = {rate, 2, kCtypeMusicMod, 0, static_cast<uint64_t>(std::llround(seconds * rate))};
        return kOk;
    }

    const StreamFormat& Format() const override { return format_; }

    ReadResult Read(float* out, size_t maxFrames) override
    {
        // The rendering may run a few frames past the length libopenmpt
        // reports (ticks of a fraction of a sample add up); the song ends at
        // the length the player shows.
        const uint64_t left = format_.frames - std::min(rendered_, format_.frames);
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(maxFrames, left));
        const size_t got = ask ? openmpt_module_read_interleaved_float_stereo(mod_, static_cast<int32_t>(format_.rate), ask, out) : 0;
        rendered_ += got;
        if (got == 0)
            return {0, true};
        return {got, false};
    }

    int64_t Seek(uint64_t frame) override
    {
        const double reached = openmpt_module_set_position_seconds(mod_, static_cast<double>(frame) / format_.rate);
        const int64_t at = std::llround(reached * format_.rate);
        rendered_ = static_cast<uint64_t>(std::max<int64_t>(at, 0));
        return at;
    }

private:
    openmpt_module* mod_ = nullptr;
    StreamFormat format_;
    uint64_t rendered_ = 0;
};

} // namespace

std::unique_ptr<Decoder> OpenModuleDecoder(const uint8_t* data, size_t size, uint32_t rate, int* error)
{
    auto decoder = std::make_unique<ModuleDecoder>();
    *error = decoder->Open(data, size, rate);
    return *error == kOk ? std::move(decoder) : nullptr;
}

} // namespace vu2::audio::detail
