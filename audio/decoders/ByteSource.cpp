/*
 * Gives the decoders random-access bytes from a memory block or from a window of a regular file.
 * FileSource opens and checks the file and fixes the window, then hands the descriptor to
 * FileBytes, which reads with pread at offsets relative to the window's start and closes the
 * descriptor when destroyed. SourceCursor adds a movable read position over any source, for C
 * libraries that expect read and seek callbacks.
 */
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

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
    MemoryBytes(const void* data, uint64_t size)
        : m_data(static_cast<const uint8_t*>(data))
        , m_size(size)
    {
    }
    uint64_t Size() const override { return m_size; }
    // Reads at or past the end give 0, and a read across it is cut short: size 10, offset 8 and n
    // 5 copy 2 bytes.
    size_t ReadAt(uint64_t offset, void* out, size_t n) override
    {
        if (offset >= m_size)
            return 0;
        const uint64_t left = m_size - offset;
        // left is cast only when it is below n, so the value fits in size_t.
        const size_t k = n < left ? n : static_cast<size_t>(left);
        std::memcpy(out, m_data + offset, k);
        return k;
    }
    const uint8_t* Data() const override { return m_data; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
};

// pread keeps no shared file position, so the source needs no lock of its own.
class FileBytes final : public ByteSource {
public:
    FileBytes(int fd, std::string path, uint64_t offset, uint64_t size)
        : m_fd(fd)
        , m_path(std::move(path))
        , m_offset(offset)
        , m_size(size)
    {
    }
    ~FileBytes() override { ::close(m_fd); }
    uint64_t Size() const override { return m_size; }
    // Loops because pread may return fewer bytes than asked; EINTR retries, while 0 (a file that
    // shrank) or another error stops with the bytes read so far.
    size_t ReadAt(uint64_t offset, void* out, size_t n) override
    {
        if (offset >= m_size)
            return 0;
        const uint64_t left = m_size - offset;
        size_t want = n < left ? n : static_cast<size_t>(left);
        size_t got = 0;
        while (got < want) {
            const ssize_t r = ::pread(
                m_fd, static_cast<uint8_t*>(out) + got, want - got, static_cast<off_t>(m_offset + offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    const std::string& Path() const override { return m_path; }
    uint64_t Offset() const override { return m_offset; }

private:
    int m_fd;
    std::string m_path;
    uint64_t m_offset;
    uint64_t m_size;
};

const std::string kNoPath;

} // namespace

const std::string& ByteSource::Path() const
{
    return kNoPath;
}

std::shared_ptr<ByteSource> MemorySource(const void* data, uint64_t size)
{
    return std::make_shared<MemoryBytes>(data, size);
}

// Every failure closes the descriptor before returning; directories and other non-regular files
// fail as kErrorFileOpen.
std::shared_ptr<ByteSource> FileSource(const std::string& path, uint64_t offset, uint64_t length, int* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = kErrorFileOpen;
        return nullptr;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = kErrorFileOpen;
        return nullptr;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    // An offset equal to the file size passes and gives an empty source.
    if (offset > fileSize) {
        ::close(fd);
        *error = kErrorPosition;
        return nullptr;
    }
    uint64_t size = fileSize - offset;
    // A length past the end is cut to what the file holds: a 1000-byte file at offset 200 with
    // length 5000 gives 800 bytes.
    if (length != 0 && length < size)
        size = length;
    return std::make_shared<FileBytes>(fd, path, offset, size);
}

// Targets from 0 up to Size() inclusive are accepted, so seeking to the very end works; a negative
// target, one past the end, or an unknown whence fails.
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
