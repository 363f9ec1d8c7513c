/*
 * Writes new content for a path into a fresh temporary file beside it, and on Commit renames that
 * file over the path, so the path only ever holds the old file or the complete new one. The
 * constructor picks an unused temporary name, Out() takes the bytes, and Commit flushes, copies
 * the old permissions, closes and renames. A ReplacementFile destroyed without a successful Commit
 * removes its temporary file.
 */
#include "archive/ReplacementFile.h"

#include "archive/Errors.h"
#include "archive/FileFaults.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string TemporaryNameFor(const std::string& target, int attempt)
{
    // Shared by every call, so two names made in the same clock tick still differ; the attempt
    // number is appended as well.
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return target + ".vu2tmp-" + std::to_string((tick ^ (counter++ * 2654435761u)) % 1000000007u)
        + "-" + std::to_string(attempt);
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

} // namespace

ReplacementFile::ReplacementFile(std::string targetPath) : m_target(std::move(targetPath))
{
    for (int attempt = 0;; ++attempt) {
        m_tempPath = TemporaryNameFor(m_target, attempt);
        try {
            m_out = std::make_unique<FileStream>(m_tempPath, FileStream::Mode::CreateNew);
            m_out->ReportAs(m_target);
            return;
        } catch (const Error& e) {
            // A taken name only leads to a fresh name: attempts 0 to 16 make 17 tries, and a
            // collision on the last one is reported like any other failure. An error without a
            // system code is reported as EIO.
            if (e.SystemCode() == EEXIST && attempt < 16)
                continue;
            throw CannotCreateFile(m_target, e.SystemCode() == 0 ? EIO : e.SystemCode());
        }
    }
}

ReplacementFile::~ReplacementFile()
{
    // m_done is set by Commit or Discard, so only an object that got neither removes its temporary
    // file here.
    if (!m_done)
        Discard();
}

void ReplacementFile::Discard() noexcept
{
    m_out.reset();
    std::error_code ec;
    // The error_code overload keeps Discard noexcept, and a temporary file that is already gone is
    // not an error.
    fs::remove(m_tempPath, ec);
    m_done = true;
}

void ReplacementFile::Commit()
{
    try {
        m_out->Flush();
        std::error_code ec;
        // Permissions are copied only when the target exists; otherwise the temporary keeps the
        // mode it was created with. A failed copy does not stop the commit.
        const fs::file_status old = fs::status(m_target, ec);
        if (!ec && fs::exists(old))
            fs::permissions(m_tempPath, old.permissions(), fs::perm_options::replace, ec);
        m_out->Close();
        // A nonzero code from InjectedFault takes the same path as a real rename failure.
        if (const int err = InjectedFault(FileOp::Rename, m_target))
            throw StreamWriteError(m_target, err);
        fs::rename(m_tempPath, m_target, ec);
        if (ec)
            throw StreamWriteError(m_target, ec.message());
    } catch (...) {
        Discard();
        throw;
    }
    // Set only after the rename, so the destructor cannot remove the file that now holds the
    // target's name.
    m_done = true;
#ifndef _WIN32
    SyncFolderOf(m_target);
#endif
}

void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes)
{
    // If WriteBuffer throws, the destructor removes the temporary and `path` is untouched.
    ReplacementFile file(path);
    file.Out().WriteBuffer(bytes);
    file.Commit();
}

} // namespace vu2
