// Tracker modules through libopenmpt, rendered straight at the output rate.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

namespace vu2::audio::detail {

namespace {

class ModuleDecoder final : public Decoder {
public:
    ~ModuleDecoder() override
    {
        if (m_mod)
            openmpt_module_destroy(m_mod);
    }

    int Open(const uint8_t* data, size_t size, uint32_t rate)
    {
        m_mod = openmpt_module_create_from_memory2(
            data, size, nullptr, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
        if (!m_mod)
            return kErrorFileForm;
        // Without this libopenmpt fades out past the song's end, and the end
        // would come 0.1 s late.
        openmpt_module_ctl_set_text(m_mod, "play.at_end", "stop");
        const double seconds = openmpt_module_get_duration_seconds(m_mod);
        if (!(seconds >= 0.0) || seconds > 24.0 * 3600.0)
            return kErrorFormat;
        m_format = {rate, 2, kCtypeMusicMod, 0, static_cast<uint64_t>(std::llround(seconds * rate))};
        return kOk;
    }

    const StreamFormat& Format() const override { return m_format; }

    ReadResult Read(float* out, size_t maxFrames) override
    {
        // The rendering may run a few frames past the length libopenmpt
        // reports (ticks of a fraction of a sample add up); the song ends at
        // the length the player shows.
        const uint64_t left = m_format.frames - std::min(m_rendered, m_format.frames);
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(maxFrames, left));
        const size_t got = ask
            ? openmpt_module_read_interleaved_float_stereo(m_mod, static_cast<int32_t>(m_format.rate), ask, out)
            : 0;
        m_rendered += got;
        if (got == 0)
            return {0, true};
        return {got, false};
    }

    int64_t Seek(uint64_t frame) override
    {
        const double reached = openmpt_module_set_position_seconds(m_mod, static_cast<double>(frame) / m_format.rate);
        const int64_t at = std::llround(reached * m_format.rate);
        m_rendered = static_cast<uint64_t>(std::max<int64_t>(at, 0));
        return at;
    }

private:
    openmpt_module* m_mod = nullptr;
    StreamFormat m_format;
    uint64_t m_rendered = 0;
};

} // namespace

std::unique_ptr<Decoder> OpenModuleDecoder(const uint8_t* data, size_t size, uint32_t rate, int* error)
{
    auto decoder = std::make_unique<ModuleDecoder>();
    *error = decoder->Open(data, size, rate);
    return *error == kOk ? std::move(decoder) : nullptr;
}

} // namespace vu2::audio::detail
