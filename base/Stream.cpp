#include "base/Stream.h"

#include "base/Errors.h"
#include "base/FileFaults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vu2 {

namespace {
constexpr size_t kCopyChunk = 1 << 20;
}

void Stream::ReadBuffer(void* buffer, size_t count)
{
    if (Read(buffer, count) != count)
        throw StreamReadError();
}

void Stream::CopyFrom(Stream& source, int64_t count)
{
    if (count <= 0)
        return;
    Bytes chunk(static_cast<size_t>(std::min<int64_t>(count, kCopyChunk)));
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
        source.ReadBuffer(chunk.data(), n);
        Write(chunk.data(), n);
        count -= static_cast<int64_t>(n);
    }
}

Bytes ReadRange(Stream& stream, int64_t offset, int64_t count)
{
    if (offset < 0 || count < 0 || offset > stream.Size() || count > stream.Size() - offset)
        throw StreamReadError();
    Bytes bytes(static_cast<size_t>(count));
    stream.Seek(offset);
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

// ---- MemoryStream ----

void MemoryStream::Seek(int64_t position)
{
    m_position = std::max<int64_t>(0, position);
}

size_t MemoryStream::Read(void* buffer, size_t count)
{
    // An empty read may come with no buffer at all (an empty vector's data()).
    if (count == 0 || m_position >= Size())
        return 0;
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), Size() - m_position));
    std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += static_cast<int64_t>(n);
    return n;
}

void MemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return;
    const int64_t end = m_position + static_cast<int64_t>(count);
    if (end > Size())
        m_data.resize(static_cast<size_t>(end));
    std::memcpy(m_data.data() + m_position, buffer, count);
    m_position = end;
}

void MemoryStream::SetSize(int64_t size)
{
    m_data.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
}

void MemoryStream::Assign(Bytes bytes)
{
    m_data = std::move(bytes);
    m_position = 0;
}

Bytes MemoryStream::Take()
{
    m_position = 0;
    return std::move(m_data);
}

// ---- FileStream ----

#ifdef _WIN32
#define VU2_LSEEK _lseeki64
#define VU2_READ(fd, b, n) _read(fd, b, static_cast<unsigned>(n))
#define VU2_WRITE(fd, b, n) _write(fd, b, static_cast<unsigned>(n))
#define VU2_CLOSE _close
#else
#define VU2_LSEEK ::lseek
#define VU2_READ ::read
#define VU2_WRITE ::write
#define VU2_CLOSE ::close
#endif

namespace {

int OpenFile(const std::string& path, FileStream::Mode mode, int attempt = 0)
{
#ifdef _WIN32
    (void)attempt;
    const std::wstring wide = std::filesystem::u8path(path).wstring();
    int flags = _O_BINARY;
    int share = _SH_DENYWR;
    switch (mode) {
    case FileStream::Mode::OpenRead:
        flags |= _O_RDONLY;
        share = _SH_DENYWR;
        break;
    case FileStream::Mode::OpenReadWrite:
        flags |= _O_RDWR;
        share = _SH_DENYRW;
        break;
    case FileStream::Mode::OpenReadHeld:
        flags |= _O_RDONLY;
        share = _SH_DENYWR;
        break;
    case FileStream::Mode::Create:
        flags |= _O_RDWR | _O_CREAT | _O_TRUNC;
        share = _SH_DENYWR;
        break;
    case FileStream::Mode::CreateNew:
    case FileStream::Mode::CreatePrivate:
        flags |= _O_RDWR | _O_CREAT | _O_EXCL;
        share = _SH_DENYRW;
        break;
    }
    int fd = -1;
    if (_wsopen_s(&fd, wide.c_str(), flags, share, _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
#else
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileStream::Mode::OpenRead:
    case FileStream::Mode::OpenReadHeld:
        flags |= O_RDONLY;
        break;
    case FileStream::Mode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    case FileStream::Mode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case FileStream::Mode::CreateNew:
    case FileStream::Mode::CreatePrivate:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    // Opening a pipe no one writes to would wait for a writer for ever: the
    // open does not wait, and the reads then find the pipe's end at once.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode == FileStream::Mode::CreatePrivate ? 0600 : 0666);
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (const int was = ::fcntl(fd, F_GETFL); was == -1 || ::fcntl(fd, F_SETFL, was & ~O_NONBLOCK) == -1) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // The loaded game file is ours alone while it is open, and so is a disc
    // image while a file taken out of it may go back: two copies of the tool
    // cannot rewrite it at the same time, each undoing the other's change.
    const bool held = mode == FileStream::Mode::OpenReadWrite || mode == FileStream::Mode::OpenReadHeld;
    if (held && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // Another copy may have renamed its rewrite over the name between the open
    // and the lock: the lock then holds a file that is no longer the game's,
    // and a change made from it would undo that rewrite. The name is what
    // counts, so it is opened again.
    struct stat named { };
    if (held && attempt < 8
        && (::stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)) {
        ::close(fd);
        return OpenFile(path, mode, attempt + 1);
    }
    return fd;
#endif
}

} // namespace

FileStream::FileStream(const std::string& path, Mode mode)
    : m_path(path)
    , m_reportedPath(path)
{
    const bool create = mode == Mode::Create || mode == Mode::CreateNew || mode == Mode::CreatePrivate;
    int err = InjectedFault(create ? FileOp::Create : FileOp::Open, path);
    if (err == 0) {
        m_fd = OpenFile(path, mode);
        if (m_fd < 0)
            err = errno;
    }
    // The system's "Device or resource busy" would leave the user guessing who.
    if (err == EBUSY && (mode == Mode::OpenReadWrite || mode == Mode::OpenReadHeld))
        throw Error("Cannot open file \"" + path
                + "\". It is open in another copy of VU2VU, which may change it; close it there and try again.",
            err);
    if (err != 0)
        throw create ? CannotCreateFile(path, err) : CannotOpenFile(path, err);
}

FileStream::~FileStream()
{
    if (m_fd >= 0)
        VU2_CLOSE(m_fd);
}

void FileStream::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    if (VU2_CLOSE(fd) != 0)
        throw StreamWriteError(m_reportedPath, errno);
}

int64_t FileStream::Size() const
{
#ifdef _WIN32
    struct _stat64 st { };
    if (_fstat64(m_fd, &st) != 0)
        return 0;
#else
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return 0;
#endif
    return static_cast<int64_t>(st.st_size);
}

void FileStream::Seek(int64_t position)
{
    m_position = std::max<int64_t>(0, position);
}

size_t FileStream::Read(void* buffer, size_t count)
{
    if (InjectedFault(FileOp::Read, m_path) != 0)
        throw StreamReadError();
    if (VU2_LSEEK(m_fd, m_position, SEEK_SET) < 0)
        throw StreamReadError();
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const size_t want = std::min<size_t>(count - done, 1u << 30);
        const auto n = VU2_READ(m_fd, out + done, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StreamReadError();
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    m_position += static_cast<int64_t>(done);
    return done;
}

void FileStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return;
    if (const int err = InjectedFault(FileOp::Write, m_path))
        throw StreamWriteError(m_reportedPath, err);
    if (VU2_LSEEK(m_fd, m_position, SEEK_SET) < 0)
        throw StreamWriteError(m_reportedPath, errno);
    size_t done = 0;
    auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const size_t want = std::min<size_t>(count - done, 1u << 30);
        const auto n = VU2_WRITE(m_fd, in + done, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw StreamWriteError(m_reportedPath, errno);
        }
        if (n == 0)
            throw StreamWriteError(m_reportedPath, ENOSPC);
        done += static_cast<size_t>(n);
    }
    m_position += static_cast<int64_t>(done);
}

void FileStream::SetSize(int64_t size)
{
    if (const int err = InjectedFault(FileOp::Truncate, m_path))
        throw StreamWriteError(m_reportedPath, err);
#ifdef _WIN32
    const bool ok = _chsize_s(m_fd, size) == 0;
#else
    const bool ok = ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
#endif
    if (!ok)
        throw StreamWriteError(m_reportedPath, errno);
}

void FileStream::Flush()
{
    if (const int err = InjectedFault(FileOp::Flush, m_path))
        throw StreamWriteError(m_reportedPath, err);
#ifdef _WIN32
    const bool ok = _commit(m_fd) == 0;
#else
    const bool ok = ::fsync(m_fd) == 0;
#endif
    if (!ok)
        throw StreamWriteError(m_reportedPath, errno);
}

void FileStream::StartFlush()
{
#ifdef __linux__
    (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Bytes ReadWholeFile(const std::string& path)
{
    FileStream file(path, FileStream::Mode::OpenRead);
#ifndef _WIN32
    // A pipe or a device has no size to read to: /dev/zero would come in as
    // nothing at all, and an entry would be emptied without a word.
    struct stat st { };
    if (::fstat(file.Handle(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Error("Cannot open file \"" + path
            + "\". It is not a regular file (a pipe or a device), so its whole content cannot be known; "
              "save it to a file first.");
#endif
    Bytes bytes = ReadRange(file, 0, file.Size());
    // Some files say less than they hold (those of /proc and /sys say 0).
    uint8_t more[65536];
    while (const size_t got = file.Read(more, sizeof more))
        bytes.insert(bytes.end(), more, more + got);
    return bytes;
}

} // namespace vu2
