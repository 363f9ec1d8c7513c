// wav, aiff and ogg through libsndfile's virtual I/O. FLAC is deliberately
// left to the plug-in: the core reads what the player's core list names.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

#include <sndfile.h>

#include <cstdio>

namespace vu2::audio::detail {

namespace {

// Length callback for libsndfile's virtual I/O; `user` is the decoder's m_cursor, the last
// argument given to sf_open_virtual.
sf_count_t VioLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<SourceCursor*>(user)->source->Size());
}

// Returns the new position, or -1 when the cursor refuses the move, which libsndfile takes as a
// failed seek.
sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    auto* cursor = static_cast<SourceCursor*>(user);
    if (!cursor->Seek(offset, whence))
        return -1;
    return static_cast<sf_count_t>(cursor->pos);
}

// Non-positive counts are answered before the cast to size_t, where a negative count would turn
// into a huge length.
sf_count_t VioRead(void* ptr, sf_count_t count, void* user)
{
    if (count <= 0)
        return 0;
    return static_cast<sf_count_t>(static_cast<SourceCursor*>(user)->Read(ptr, static_cast<size_t>(count)));
}

// Writing never succeeds; files are opened with SFM_READ only.
sf_count_t VioWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t VioTell(void* user)
{
    return static_cast<sf_count_t>(static_cast<SourceCursor*>(user)->pos);
}

// Bits per sample of the stored data from libsndfile's subtype; 0 for any subtype not listed, such
// as compressed ones.
uint32_t Resolution(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

class SndfileDecoder final : public Decoder {
public:
    explicit SndfileDecoder(std::shared_ptr<ByteSource> source) { m_cursor.source = std::move(source); }
    ~SndfileDecoder() override
    {
        if (m_sf)
            sf_close(m_sf);
    }

    // libsndfile keeps the pointer to m_cursor, so the cursor must stay at its address for as long
    // as m_sf is open. Containers other than wav, wavex, rf64, aiff and ogg give kErrorFileForm;
    // an implausible rate or channel count, or a negative frame count, gives kErrorFormat. On
    // those failures m_sf stays open and the destructor closes it.
    int Open()
    {
        SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
        SF_INFO info{};
        m_sf = sf_open_virtual(&io, SFM_READ, &info, &m_cursor);
        if (!m_sf)
            return kErrorFileForm;
        uint32_t ctype = 0;
        switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            ctype = kCtypeStreamWav;
            break;
        case SF_FORMAT_AIFF:
            ctype = kCtypeStreamAiff;
            break;
        case SF_FORMAT_OGG:
            ctype = kCtypeStreamOgg;
            break;
        default:
            return kErrorFileForm;
        }
        if (!PlausibleFormat(static_cast<uint32_t>(info.samplerate), static_cast<uint32_t>(info.channels))
            || info.frames < 0)
            return kErrorFormat;
        m_format = {static_cast<uint32_t>(info.samplerate), static_cast<uint32_t>(info.channels), ctype,
            Resolution(info.format & SF_FORMAT_SUBMASK), static_cast<uint64_t>(info.frames)};
        return kOk;
    }

    const StreamFormat& Format() const override { return m_format; }

    // sf_readf_float counts frames, so `out` must hold maxFrames * channels floats; zero frames or
    // an error is reported as the end.
    ReadResult Read(float* out, size_t maxFrames) override
    {
        const sf_count_t got = sf_readf_float(m_sf, out, static_cast<sf_count_t>(maxFrames));
        if (got <= 0)
            return {0, true};
        return {static_cast<size_t>(got), false};
    }

    int64_t Seek(uint64_t frame) override
    {
        // On success it reports the requested frame rather than the value sf_seek returned.
        return sf_seek(m_sf, static_cast<sf_count_t>(frame), SEEK_SET) >= 0 ? static_cast<int64_t>(frame) : -1;
    }

private:
    SourceCursor m_cursor;
    SNDFILE* m_sf = nullptr;
    StreamFormat m_format;
};

} // namespace

// *error is always set; on anything but kOk the decoder is destroyed here and nullptr is returned.
std::unique_ptr<Decoder> OpenSndfileDecoder(std::shared_ptr<ByteSource> source, int* error)
{
    auto decoder = std::make_unique<SndfileDecoder>(std::move(source));
    *error = decoder->Open();
    return *error == kOk ? std::move(decoder) : nullptr;
}

} // namespace vu2::audio::detail
