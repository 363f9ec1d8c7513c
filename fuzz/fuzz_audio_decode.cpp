// A memory block handed to the audio layer, as the sound effects and the
// background music reach it: content recognition, then a bounded number of
// frames decoded, a seek, and more frames. The same bytes also arrive as a
// network stream would, in pieces. An odd-sized input carries the ".mp3" name
// hint, which lets MPEG data start with junk. The decoders must refuse what
// they cannot play, report a format the player can open, never write past
// the frames asked for, and stop.

#include "FuzzSupport.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/FormatProbe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace vu2::audio;
using namespace vu2::audio::detail;
using vu2::fuzz::Check;

constexpr size_t kChunkFrames = 1024;
constexpr int kMaxReads = 24;
constexpr float kCanary = -1234.5f;

// Reads up to kMaxReads chunks into a buffer with a guard zone behind the
// frames asked for; returns the frames decoded.
uint64_t Drain(Decoder& decoder, bool* ended)
{
    const StreamFormat& format = decoder.Format();
    const size_t samples = kChunkFrames * format.channels;
    std::vector<float> buffer(samples + 64);
    uint64_t total = 0;
    *ended = false;
    for (int r = 0; r < kMaxReads && !*ended; ++r) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(samples), buffer.end(), kCanary);
        const ReadResult got = decoder.Read(buffer.data(), kChunkFrames);
        Check(got.frames <= kChunkFrames, "no more frames than asked for");
        for (size_t i = samples; i < buffer.size(); ++i)
            Check(std::memcmp(&buffer[i], &kCanary, sizeof kCanary) == 0, "nothing written past the frames asked for");
        total += got.frames;
        *ended = got.end;
        if (got.frames == 0 && !got.end)
            break; // a stream waiting for bytes
    }
    return total;
}

void Play(Decoder& decoder, bool module)
{
    const StreamFormat& format = decoder.Format();
    Check(PlausibleFormat(format.rate, format.channels), "a format the player can open");
    if (module)
        Check(format.rate == 44100 && format.channels == 2, "modules render at the rate asked for, in stereo");
    bool ended = false;
    const uint64_t first = Drain(decoder, &ended);
    // Damaged data may end early, but never runs past the length the player shows.
    if (format.frames != kUnknownFrames && first > format.frames) {
        std::fprintf(stderr, "type %#x: %llu frames decoded, the length says %llu\n", format.ctype,
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(format.frames));
        vu2::fuzz::Fail("no more frames than the length says");
    }
    const uint64_t target = format.frames == kUnknownFrames ? 0 : format.frames / 2;
    const int64_t reached = decoder.Seek(target);
    if (reached >= 0)
        Drain(decoder, &ended);
}

class MemoryFeed final : public ByteFeed {
public:
    MemoryFeed(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    size_t Take(void* out, size_t n, int) override
    {
        // Odd pieces, so frames arrive split.
        const size_t k = std::min({n, m_size - m_at, size_t{1 + (m_at * 7 + 333) % 1500}});
        std::memcpy(out, m_data + m_at, k);
        m_at += k;
        return k;
    }
    bool Finished() const override { return m_at == m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

// libsndfile 1.2.0 leaks libvorbis' info block when an Ogg stream fails to
// open; that is not ours to fix.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 512 * 1024)
        return -1;
    const std::shared_ptr<ByteSource> source = MemorySource(data, size);
    Handle plugin = 0;
    int error = kErrorUnknown;
    std::unique_ptr<Decoder> decoder = OpenStreamDecoder(source, (size & 1) ? ".mp3" : "", 44100, &plugin, &error);
    Check(plugin == 0, "no plug-in is loaded");
    Check(decoder ? error == kOk : error != kOk, "an error code exactly when refused");
    if (decoder)
        Play(*decoder, decoder->Format().ctype == kCtypeMusicMod);

    error = kErrorUnknown;
    if (std::unique_ptr<Decoder> music = OpenMusicDecoder(source, 44100, &error))
        Play(*music, true);
    else
        Check(error != kOk, "a refused module has an error code");

    error = kErrorUnknown;
    if (std::unique_ptr<Decoder> live = OpenMpegFeedDecoder(std::make_shared<MemoryFeed>(data, size), 1000, &error)) {
        Check(live->Format().frames == kUnknownFrames, "a live stream has no length");
        Play(*live, false);
    } else {
        Check(error != kOk, "a refused stream has an error code");
    }
    return 0;
}
