#pragma once
// The decoders behind the library's streams, and the byte sources they read.
// A decoder is used by one thread at a time (the library serialises access
// with the channel's decode lock); different decoders may run at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vu2::audio::detail {

constexpr uint64_t kUnknownFrames = UINT64_MAX; // live streams

struct StreamFormat {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t ctype = 0;
    uint32_t origres = 0; // bits per sample of the source, 0 when it has none
    uint64_t frames = kUnknownFrames; // exact decoded length
};

// Limits every decoder enforces on what a source claims, before anything is
// allocated from it.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;
constexpr uint32_t kMaxChannels = 8;
inline bool PlausibleFormat(uint32_t rate, uint32_t channels)
{
    return rate >= kMinRate && rate <= kMaxRate && channels >= 1 && channels <= kMaxChannels;
}

struct ReadResult {
    size_t frames = 0; // interleaved float frames written
    bool end = false; // no frame will ever follow
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const StreamFormat& Format() const = 0;
    // Up to `maxFrames` frames of Format().channels floats. {0, false} means
    // nothing is available yet (a network stream waiting for bytes). Work per
    // call is bounded by maxFrames plus a few codec frames, whatever the input.
    virtual ReadResult Read(float* out, size_t maxFrames) = 0;
    // Moves to `frame`; returns the frame reached (a module lands on the
    // start of a row), or -1 when the source cannot seek.
    virtual int64_t Seek(uint64_t frame) = 0;
};

// Bytes of a memory block or a file (a window of it), read at any offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Up to `n` bytes at `offset`; fewer only at the end or on a read error.
    virtual size_t ReadAt(uint64_t offset, void* out, size_t n) = 0;
    // The whole source when it is a memory block, else nullptr.
    virtual const uint8_t* Data() const { return nullptr; }
    // The file and its window when the source is a file, else an empty path.
    virtual const std::string& Path() const;
    virtual uint64_t Offset() const { return 0; }
};

// The block must outlive the source (the caller's promise for memory streams).
std::shared_ptr<ByteSource> MemorySource(const void* data, uint64_t size);
// `length` 0: to the end of the file. On failure *error is set (library codes).
std::shared_ptr<ByteSource> FileSource(const std::string& path, uint64_t offset, uint64_t length, int* error);

// A read position over a source, for the C libraries' read/seek callbacks.
struct SourceCursor {
    std::shared_ptr<ByteSource> source;
    uint64_t pos = 0;

    size_t Read(void* out, size_t n)
    {
        const size_t got = source->ReadAt(pos, out, n);
        pos += got;
        return got;
    }
    // whence as for lseek; false leaves the position unchanged.
    bool Seek(int64_t offset, int whence);
};

// Bytes that arrive over time (network streams).
class ByteFeed {
public:
    virtual ~ByteFeed() = default;
    // Up to `n` bytes, waiting up to `waitMs` for the first of them. 0 with
    // Finished() true: nothing more will come.
    virtual size_t Take(void* out, size_t n, int waitMs) = 0;
    virtual bool Finished() const = 0;
};

// The decoders. Each returns nullptr with *error set when the bytes are not
// its format (kErrorFileForm) or claim an impossible one (kErrorFormat).
std::unique_ptr<Decoder> OpenMpegDecoder(std::shared_ptr<ByteSource> source, int* error);
std::unique_ptr<Decoder> OpenSndfileDecoder(std::shared_ptr<ByteSource> source, int* error);
// MPEG audio arriving over time; waits up to `timeoutMs` to learn the format.
std::unique_ptr<Decoder> OpenMpegFeedDecoder(std::shared_ptr<ByteFeed> feed, int timeoutMs, int* error);
// Modules render at `rate`; libopenmpt copies the bytes, so they may go after.
std::unique_ptr<Decoder> OpenModuleDecoder(const uint8_t* data, size_t size, uint32_t rate, int* error);

} // namespace vu2::audio::detail
