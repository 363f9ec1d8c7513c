#include "base/ReplacementFile.h"

#include "base/Errors.h"
#include "base/FileFaults.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string TemporaryNameFor(const std::string& target, int attempt)
{
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return target + ".vu2tmp-" + std::to_string((tick ^ (counter++ * 2654435761u)) % 1000000007u) + "-"
        + std::to_string(attempt);
}

#ifndef _WIN32
// Makes the rename itself durable; failing here is harmless, the data is already safe.
void SyncFolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// `shown` is the name the user gave, `final` the file it leads to.
void CheckTarget(const std::string& shown, const std::string& final, const FilesInUse& inUse)
{
#ifdef _WIN32
    struct _stat64 st { };
    if (_wstat64(fs::u8path(final).wstring().c_str(), &st) != 0)
        return;
    const bool isFolder = (st.st_mode & _S_IFDIR) != 0;
    const bool writable = (st.st_mode & _S_IWRITE) != 0;
    const unsigned long long links = st.st_nlink;
#else
    struct stat st { };
    if (::stat(final.c_str(), &st) != 0)
        return; // a new file: the folder has the last word when it is created
    const bool isFolder = S_ISDIR(st.st_mode);
    // A file nobody may write is read-only by intent, even to a user whom the
    // system would let write it anyway.
    const bool writable = ::access(final.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    const auto links = static_cast<unsigned long long>(st.st_nlink);
#endif
    if (isFolder)
        throw CannotCreateFile(shown, EISDIR);
    if (const auto id = IdentityOf(final)) {
        for (const FileIdentity& used : inUse)
            if (used == *id)
                throw CannotCreateFile(shown,
                    "It is the file this command reads (the same file under this name); "
                    "choose another name. Nothing was written.");
    }
    if (!writable)
        throw CannotCreateFile(shown, EACCES);
    if (links > 1)
        throw CannotCreateFile(shown,
            "It has " + std::to_string(links)
                + " names (hard links), and writing it anew would leave the other names "
                  "with the old content. Nothing was written; copy the file to make it "
                  "one name, or change it under another name.");
}

} // namespace

void CheckReplaceable(const std::string& targetPath, const FilesInUse& inUse)
{
    CheckTarget(targetPath, FinalTarget(targetPath), inUse);
}

ReplacementFile::ReplacementFile(std::string targetPath, const FilesInUse& inUse)
    : m_target(std::move(targetPath))
    , m_final(FinalTarget(m_target))
{
    CheckTarget(m_target, m_final, inUse);
    for (int attempt = 0;; ++attempt) {
        m_tempPath = TemporaryNameFor(m_final, attempt);
        try {
            m_out = std::make_unique<FileStream>(m_tempPath, FileStream::Mode::CreateNew);
            m_out->ReportAs(m_target);
            return;
        } catch (const Error& e) {
            if (e.SystemCode() == EEXIST && attempt < 16)
                continue;
            throw CannotCreateFile(m_target, e.SystemCode() == 0 ? EIO : e.SystemCode());
        }
    }
}

ReplacementFile::~ReplacementFile()
{
    if (!m_done)
        Discard();
}

void ReplacementFile::Discard() noexcept
{
    m_out.reset();
    std::error_code ec;
    fs::remove(m_tempPath, ec);
    m_done = true;
}

void ReplacementFile::Commit()
{
    try {
        m_out->Flush();
        std::error_code ec;
        const fs::file_status old = fs::status(m_final, ec);
        if (!ec && fs::exists(old))
            fs::permissions(m_tempPath, old.permissions(), fs::perm_options::replace, ec);
        m_out->Close();
        if (const int err = InjectedFault(FileOp::Rename, m_target))
            throw StreamWriteError(m_target, err);
        fs::rename(m_tempPath, m_final, ec);
        if (ec)
            throw StreamWriteError(m_target, ec.message());
    } catch (...) {
        Discard();
        throw;
    }
    m_done = true;
#ifndef _WIN32
    SyncFolderOf(m_final);
#endif
}

void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const FilesInUse& inUse)
{
    ReplacementFile file(path, inUse);
    file.Out().WriteBuffer(bytes);
    file.Commit();
}

} // namespace vu2
