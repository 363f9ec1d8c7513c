/*
 * Tells which file a name or an open stream stands for, and its size and times, by asking the
 * system: stat and fstat on POSIX, file information by handle on Windows. The lookups by stream
 * fall back to the stream's path when the handle cannot be asked. FinalTarget walks a path's links
 * one at a time, so a rewrite lands on the file the data lives in.
 */
#include "base/FileIdentity.h"

#include "base/Errors.h"
#include "base/Stream.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

namespace {

#ifdef _WIN32
// The volume serial becomes Device and the two halves of the file index become one 64-bit Inode:
// high 1 and low 2 give 0x100000002.
std::optional<FileIdentity> IdentityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
#endif

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
#ifdef _WIN32
    // Access 0 opens the file only to read its information, and the share flags keep another
    // program's open handle from making this open fail; backup semantics let a folder be opened as
    // well.
    const HANDLE h
        = CreateFileW(fs::u8path(path).wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto id = IdentityOfHandle(h);
    CloseHandle(h);
    return id;
#else
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
#endif
}

FileIdentity IdentityOf(const FileStream& file)
{
#ifdef _WIN32
    if (const auto id = IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(file.Handle()))))
        return *id;
#else
    struct stat st { };
    if (::fstat(file.Handle(), &st) == 0)
        return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
#endif
    // A handle that cannot be asked still names its file.
    return IdentityOf(file.Path()).value_or(FileIdentity{});
}

#ifndef _WIN32
namespace {

// Times become nanoseconds: 2 seconds and 5 nanoseconds give 2000000005.
FileChangeStamp StampOfStat(const struct stat& st)
{
    const auto ns = [](const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return {{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, static_cast<int64_t>(st.st_size),
        ns(st.st_mtim), ns(st.st_ctim)};
}

} // namespace
#endif

std::optional<FileChangeStamp> ChangeStampOf(const std::string& path)
{
#ifdef _WIN32
    std::error_code ec;
    const auto id = IdentityOf(path);
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    const auto time = std::filesystem::last_write_time(std::filesystem::u8path(path), ec);
    if (!id || ec)
        return std::nullopt;
    // Windows gives no status-change time here, so Changed stays 0.
    return FileChangeStamp{*id, static_cast<int64_t>(size), time.time_since_epoch().count(), 0};
#else
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return StampOfStat(st);
#endif
}

std::optional<FileChangeStamp> ChangeStampOf(const FileStream& file)
{
#ifndef _WIN32
    struct stat st { };
    if (::fstat(file.Handle(), &st) == 0)
        return StampOfStat(st);
#endif
    // On Windows the stamp always comes from the stream's path.
    return ChangeStampOf(file.Path());
}

FilesInUse SourceInUse(const std::string& path)
{
    FilesInUse inUse;
    if (const auto id = IdentityOf(path))
        inUse.push_back(*id);
    return inUse;
}

std::string FinalTarget(const std::string& path)
{
    // The system's own limit on links in one lookup.
    constexpr int kMaxLinks = 40;
    fs::path p = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        const fs::path leaf = p.filename();
        std::error_code ec;
        // An empty leaf means the path ends in a separator.
        if (leaf.empty() || leaf == "." || leaf == "..") {
            // Names a folder: the caller refuses it, under the name the system gives it.
            const fs::path whole = fs::weakly_canonical(p, ec);
            return ec ? p.string() : whole.string();
        }
        // The folder is resolved by the system, which follows a linked folder
        // before it applies "..": done as text, "dl/../x" would name another file.
        const fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
        if (ec)
            throw CannotCreateFile(path, ec.value());
        const fs::path full = folder / leaf;
        if (!fs::is_symlink(fs::symlink_status(full, ec)))
            return full.string();
        const fs::path next = fs::read_symlink(full, ec);
        if (ec)
            throw CannotCreateFile(path, ec.value());
        // A relative link is read from the folder that holds it: a link "dl/x" to "../y" gives the
        // canonical "dl" followed by "../y", and the next hop resolves that folder again.
        p = next.is_absolute() ? next : folder / next;
    }
    // After 40 hops without reaching a file that is not a link, the links are taken to go round.
    throw CannotCreateFile(path, ELOOP);
}

} // namespace vu2
