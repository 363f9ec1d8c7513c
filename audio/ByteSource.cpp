/*
 * Gives decoders random-access reads over either a caller's memory block or a byte window of a
 * regular file, both behind the ByteSource interface. FileSource checks the file and clamps the
 * window, then hands the open descriptor to the source, which closes it when destroyed.
 * SourceCursor keeps a separate read position over a shared source.
 */
#include "audio/AudioLibrary.h"
#include "audio/Decoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vu2::audio::detail {

namespace {

class MemoryBytes final : public ByteSource {
public:
    // The block is referenced, not copied, so the caller must keep it alive for as long as the
    // source exists.
    MemoryBytes(const void* data, uint64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* out, size_t n) override
    {
        if (offset >= size_)
            return 0;
        const uint64_t left = size_ - offset;
        // The tail gives a short read: size 100, offset 90 and n 32 copy 10 bytes, and an offset
        // at or past the end copies nothing.
        const size_t k = n < left ? n : static_cast<size_t>(left);
        std::memcpy(out, data_ + offset, k);
        return k;
    }
    const uint8_t* Data() const override { return data_; }

private:
    const uint8_t* data_;
    uint64_t size_;
};

// pread keeps no shared file position, so the source needs no lock of its own.
class FileBytes final : public ByteSource {
public:
    FileBytes(int fd, std::string path, uint64_t offset, uint64_t size)
        : fd_(fd), path_(std::move(path)), offset_(offset), size_(size) {}
    ~FileBytes() override { ::close(fd_); }
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* out, size_t n) override
    {
        if (offset >= size_)
            return 0;
        // Offsets are relative to the window, so the clamp uses the window size, not the file
        // size.
        const uint64_t left = size_ - offset;
        size_t want = n < left ? n : static_cast<size_t>(left);
        size_t got = 0;
        // pread may return fewer bytes than asked, so the loop continues until the request is met.
        // EINTR is retried, while an error or end of file stops the loop and returns what was read
        // so far.
        while (got < want) {
            const ssize_t r = ::pread(fd_, static_cast<uint8_t*>(out) + got, want - got,
                                      static_cast<off_t>(offset_ + offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    const std::string& Path() const override { return path_; }
    uint64_t Offset() const override { return offset_; }

private:
    int fd_;
    std::string path_;
    uint64_t offset_;
    uint64_t size_;
};

// A shared object, so the base Path can return a reference that stays valid after the call.
const std::string kNoPath;

} // namespace

const std::string& ByteSource::Path() const { return kNoPath; }

std::shared_ptr<ByteSource> MemorySource(const void* data, uint64_t size)
{
    return std::make_shared<MemoryBytes>(data, size);
}

std::shared_ptr<ByteSource> FileSource(const std::string& path, uint64_t offset, uint64_t length, int* error)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = kErrorFileOpen;
        return nullptr;
    }
    struct stat st{};
    // Rejects directories, pipes and devices, whose st_size is not a readable length. Every
    // failure path closes the descriptor before returning.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = kErrorFileOpen;
        return nullptr;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    // An offset equal to the file size is accepted and gives an empty source.
    if (offset > fileSize) {
        ::close(fd);
        *error = kErrorPosition;
        return nullptr;
    }
    uint64_t size = fileSize - offset;
    // A length of 0 means up to the end of the file, and a length past the end is clamped: a
    // 1000-byte file with offset 200 and length 5000 gives 800 bytes.
    if (length != 0 && length < size)
        size = length;
    return std::make_shared<FileBytes>(fd, path, offset, size);
}

// Same whence rules as fseek. An unknown whence, or a target outside 0..Size, returns false and
// leaves pos unchanged; Size itself is allowed. For example, pos 10 with SEEK_CUR -20 is refused.
bool SourceCursor::Seek(int64_t offset, int whence)
{
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(pos);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(source->Size());
    else if (whence != SEEK_SET)
        return false;
    const int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > source->Size())
        return false;
    pos = static_cast<uint64_t>(target);
    return true;
}

} // namespace vu2::audio::detail
