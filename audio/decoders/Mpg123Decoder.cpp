// MPEG audio (layers I to III) through libmpg123: reader mode over a byte
// source for memory blocks and files, feed mode for network streams.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace vu2::audio::detail {

namespace {

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_ssize_t CursorRead(void* handle, void* buf, size_t n)
{
    return static_cast<mpg123_ssize_t>(static_cast<SourceCursor*>(handle)->Read(buf, n));
}

off_t CursorSeek(void* handle, off_t offset, int whence)
{
    auto* cursor = static_cast<SourceCursor*>(handle);
    if (!cursor->Seek(offset, whence))
        return -1;
    return static_cast<off_t>(cursor->pos);
}

uint32_t LayerType(mpg123_handle* mh)
{
    mpg123_frameinfo info{};
    if (mpg123_info(mh, &info) == MPG123_OK) {
        if (info.layer == 1)
            return kCtypeStreamMp1;
        if (info.layer == 2)
            return kCtypeStreamMp2;
    }
    return kCtypeStreamMp3;
}

// A new handle that decodes to 32-bit float at every rate, gapless: with a
// LAME tag the encoder's delay and padding are cut, so lengths are exact.
mpg123_handle* NewHandle()
{
    InitOnce();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh)
        return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_PREFRAMES, 8, 0); // exact seeks in VBR files
    // As far into leading junk as content recognition looks for frames.
    mpg123_param(mh, MPG123_RESYNC_LIMIT, 64 * 1024, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    return mh;
}

class MpegDecoderBase : public Decoder {
public:
    ~MpegDecoderBase() override
    {
        if (m_mh) {
            mpg123_close(m_mh);
            mpg123_delete(m_mh);
        }
    }
    const StreamFormat& Format() const override { return m_format; }

protected:
    // One mpg123_read; a format change mid-stream ends the stream, since the
    // ring behind the decoder has a fixed layout.
    int ReadOnce(float* out, size_t maxFrames, size_t* frames)
    {
        const size_t frameBytes = sizeof(float) * m_format.channels;
        size_t done = 0;
        int err = mpg123_read(m_mh, reinterpret_cast<unsigned char*>(out), maxFrames * frameBytes, &done);
        if (err == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_mh, &rate, &channels, &encoding);
            if (static_cast<uint32_t>(rate) != m_format.rate || static_cast<uint32_t>(channels) != m_format.channels)
                return MPG123_ERR;
            err = MPG123_OK;
        }
        *frames = done / frameBytes;
        return err;
    }

    mpg123_handle* m_mh = nullptr;
    StreamFormat m_format;
};

class MpegDecoder final : public MpegDecoderBase {
public:
    explicit MpegDecoder(std::shared_ptr<ByteSource> source) { m_cursor.source = std::move(source); }

    int Open()
    {
        m_mh = NewHandle();
        if (!m_mh)
            return kErrorMem;
        if (mpg123_replace_reader_handle(m_mh, CursorRead, CursorSeek, nullptr) != MPG123_OK
            || mpg123_open_handle(m_mh, &m_cursor) != MPG123_OK)
            return kErrorFileForm;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_mh, &rate, &channels, &encoding) != MPG123_OK)
            return kErrorFileForm;
        if (!PlausibleFormat(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels)))
            return kErrorFormat;
        // Count the frames instead of trusting a bit-rate estimate.
        if (mpg123_scan(m_mh) != MPG123_OK)
            return kErrorFileForm;
        const off_t length = mpg123_length(m_mh);
        if (length <= 0)
            return kErrorFileForm;
        m_format = {static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), LayerType(m_mh), 0,
            static_cast<uint64_t>(length)};
        return kOk;
    }

    ReadResult Read(float* out, size_t maxFrames) override
    {
        // Damaged data can decode to more frames than the scan counted; the
        // length the player was told stays the end, so no position passes it.
        const uint64_t left = m_format.frames - std::min(m_position, m_format.frames);
        if (left == 0)
            return {0, true};
        maxFrames = static_cast<size_t>(std::min<uint64_t>(maxFrames, left));
        // A NEW_FORMAT answer carries no samples; one retry is enough.
        for (int attempt = 0; attempt < 2; ++attempt) {
            size_t frames = 0;
            const int err = ReadOnce(out, maxFrames, &frames);
            if (frames > 0) {
                m_position += frames;
                return {frames, false};
            }
            if (err != MPG123_OK)
                return {0, true};
        }
        return {0, true};
    }

    int64_t Seek(uint64_t frame) override
    {
        if (mpg123_seek(m_mh, static_cast<off_t>(frame), SEEK_SET) < 0)
            return -1;
        m_position = frame;
        return static_cast<int64_t>(frame);
    }

private:
    SourceCursor m_cursor;
    uint64_t m_position = 0;
};

class MpegFeedDecoder final : public MpegDecoderBase {
public:
    explicit MpegFeedDecoder(std::shared_ptr<ByteFeed> feed)
        : m_feed(std::move(feed))
    {
    }

    int Open(int timeoutMs)
    {
        m_mh = NewHandle();
        if (!m_mh)
            return kErrorMem;
        if (mpg123_open_feed(m_mh) != MPG123_OK)
            return kErrorFileForm;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        long rate = 0;
        int channels = 0, encoding = 0;
        // Feed until the first frame header has been parsed; radio streams
        // may start in the middle of a frame, which mpg123 skips.
        size_t fed = 0;
        while (mpg123_getformat(m_mh, &rate, &channels, &encoding) != MPG123_OK) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || fed > kMaxProbeBytes)
                return kErrorFileForm;
            uint8_t chunk[4096];
            const size_t n = m_feed->Take(chunk, sizeof chunk, static_cast<int>(left.count()));
            if (n == 0 && m_feed->Finished())
                return kErrorFileForm;
            if (n > 0 && mpg123_feed(m_mh, chunk, n) != MPG123_OK)
                return kErrorFileForm;
            fed += n;
        }
        if (!PlausibleFormat(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels)))
            return kErrorFormat;
        m_format = {static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), LayerType(m_mh), 0, kUnknownFrames};
        return kOk;
    }

    ReadResult Read(float* out, size_t maxFrames) override
    {
        // mpg123 answers NEED_MORE, never DONE, in feed mode: the end is when
        // the network has finished and nothing is left to feed.
        for (int round = 0; round < 8; ++round) {
            size_t frames = 0;
            const int err = ReadOnce(out, maxFrames, &frames);
            if (frames > 0)
                return {frames, false};
            if (err != MPG123_NEED_MORE && err != MPG123_OK)
                return {0, true};
            uint8_t chunk[8192];
            const size_t n = m_feed->Take(chunk, sizeof chunk, 0);
            if (n == 0)
                return {0, m_feed->Finished()};
            if (mpg123_feed(m_mh, chunk, n) != MPG123_OK)
                return {0, true};
        }
        return {0, false};
    }

    int64_t Seek(uint64_t) override { return -1; }

private:
    static constexpr size_t kMaxProbeBytes = 256 * 1024;
    std::shared_ptr<ByteFeed> m_feed;
};

} // namespace

std::unique_ptr<Decoder> OpenMpegDecoder(std::shared_ptr<ByteSource> source, int* error)
{
    auto decoder = std::make_unique<MpegDecoder>(std::move(source));
    *error = decoder->Open();
    return *error == kOk ? std::move(decoder) : nullptr;
}

std::unique_ptr<Decoder> OpenMpegFeedDecoder(std::shared_ptr<ByteFeed> feed, int timeoutMs, int* error)
{
    auto decoder = std::make_unique<MpegFeedDecoder>(std::move(feed));
    *error = decoder->Open(timeoutMs);
    return *error == kOk ? std::move(decoder) : nullptr;
}

} // namespace vu2::audio::detail
