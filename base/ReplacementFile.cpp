#include "base/ReplacementFile.h"

#include "base/Errors.h"
#include "base/FileFaults.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

std::string TemporaryNameBeside(const std::string& target, int attempt)
{
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string suffix
        = ".vu2tmp-" + std::to_string((tick ^ (counter++ * 2654435761u)) % 1000000007u) + "-" + std::to_string(attempt);
    // A name may be as long as the system allows, and the suffix must not
    // make the temporary one too long: its front is kept instead.
    constexpr size_t kNameMax = 255;
    const fs::path path = target;
    std::string leaf = path.filename().string();
    if (leaf.size() + suffix.size() <= kNameMax)
        return target + suffix;
    leaf.resize(kNameMax - suffix.size());
    return (path.parent_path() / (leaf + suffix)).string();
}

namespace {

#ifndef _WIN32
std::string NotAFile(const struct stat& st)
{
    const char* what = S_ISFIFO(st.st_mode)          ? "a named pipe (FIFO)"
        : S_ISSOCK(st.st_mode)                       ? "a socket"
        : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                     : "not a regular file";
    return std::string("It is ") + what
        + ", and only regular files are written: a new file in its place would take its name away. "
          "It was left as it is; choose the name of a file.";
}

// Access lists and other extended attributes of `model` go to the new file,
// or the rewrite would quietly take away access the user granted. Security
// labels are the system's to give the new file.
void CopyExtendedAttributes(const std::string& model, int fd, const std::string& shown)
{
    constexpr const char* kAccessList = "system.posix_acl_access";
    const ssize_t length = ::listxattr(model.c_str(), nullptr, 0);
    std::string names(static_cast<size_t>(std::max<ssize_t>(length, 0)), '\0');
    if (length > 0) {
        const ssize_t got = ::listxattr(model.c_str(), names.data(), names.size());
        if (got < 0)
            throw StreamWriteError(shown, errno);
        names.resize(static_cast<size_t>(got));
    }
    // A folder's default access list is handed to every file made in it; the
    // rewritten file must keep the rights the old one had, not take those.
    if (std::string_view(names.data(), names.size()).find(std::string(kAccessList) + '\0') == std::string_view::npos
        && ::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP)
        throw StreamWriteError(shown,
            std::string("the access list its folder gives new files could not be taken off: ") + SystemReason(errno)
                + ". Nothing was written");
    for (size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        if (name.empty() || name.rfind("security.", 0) == 0)
            continue;
        const ssize_t size = ::getxattr(model.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            continue; // gone since it was listed
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t read = ::getxattr(model.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(read), 0) != 0)
            throw StreamWriteError(shown,
                "its extended attribute \"" + name
                    + "\" (an access list, say) could not be kept: " + SystemReason(errno) + ". Nothing was written");
    }
}

// What a file created now gets when no existing file says otherwise.
unsigned CreationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}
#endif

// A backup may be made as a second name of the old file, which the rename
// then leaves as its only name. A command killed between the two leaves that
// name, "<name>.vu2tmp-*", beside the file; it holds nothing the file does not,
// so it is let go rather than counted as a name of the user's. Returns the
// number of names left.
unsigned long long ForgetStrayLinks(const std::string& final, const FileIdentity& id, unsigned long long links)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(final).parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& name = it->path();
        if (name.filename().string().find(".vu2tmp-") == std::string::npos)
            continue;
        std::error_code kind;
        if (!fs::is_regular_file(fs::symlink_status(name, kind)) || IdentityOf(name.string()) != id)
            continue;
        std::error_code removed;
        if (fs::remove(name, removed) && links > 1)
            --links;
    }
    return links;
}

// `shown` is the name the user gave, `final` the file it leads to.
void CheckTarget(const std::string& shown, const std::string& final, const FilesInUse& inUse)
{
#ifdef _WIN32
    struct _stat64 st { };
    if (_wstat64(fs::u8path(final).wstring().c_str(), &st) != 0)
        return;
    const bool isFolder = (st.st_mode & _S_IFDIR) != 0;
    const bool writable = (st.st_mode & _S_IWRITE) != 0;
    const unsigned long long names = st.st_nlink;
#else
    struct stat st { };
    if (::stat(final.c_str(), &st) != 0)
        return; // a new file: the folder has the last word when it is created
    const bool isFolder = S_ISDIR(st.st_mode);
    if (!isFolder && !S_ISREG(st.st_mode))
        throw CannotCreateFile(shown, NotAFile(st));
    // A file nobody may write is read-only by intent, even to a user whom the
    // system would let write it anyway.
    const bool writable = ::access(final.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    const auto names = static_cast<unsigned long long>(st.st_nlink);
#endif
    if (isFolder)
        throw CannotCreateFile(shown, EISDIR);
    auto links = static_cast<unsigned long long>(names);
    if (const auto id = IdentityOf(final)) {
        for (const FileIdentity& used : inUse)
            if (used == *id)
                throw CannotCreateFile(shown,
                    "It is the file this command reads (the same file under this name); "
                    "choose another name. It was left as it is.");
        if (links > 1)
            links = ForgetStrayLinks(final, *id, links);
    }
    if (!writable)
        throw CannotCreateFile(shown, EACCES);
    if (links > 1)
        throw CannotCreateFile(shown,
            "It has " + std::to_string(links)
                + " names (hard links), and writing it anew would leave the other names "
                  "with the old content. It was left as it is; copy the file to make it "
                  "one name, or change it under another name.");
}

} // namespace

void CheckReplaceable(const std::string& targetPath, const FilesInUse& inUse)
{
    CheckTarget(targetPath, FinalTarget(targetPath), inUse);
}

ReplacementFile::ReplacementFile(std::string targetPath, const FilesInUse& inUse)
    : ReplacementFile(std::move(targetPath), ReplacementOptions{inUse, {}})
{
}

ReplacementFile::ReplacementFile(std::string targetPath, ReplacementOptions options)
    : m_target(std::move(targetPath))
    , m_final(FinalTarget(m_target))
    , m_durable(options.Durable)
    , m_usersFile(options.UsersFile)
{
    CheckTarget(m_target, m_final, options.InUse);
    m_oldStamp = StampNow();
#ifndef _WIN32
    {
        struct stat st { };
        const std::string& model = options.AttributesFrom.empty() ? m_final : options.AttributesFrom;
        if (::stat(model.c_str(), &st) == 0) {
            m_attributes = Attributes{static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
            m_model = model;
        }
    }
#endif
    for (int attempt = 0;; ++attempt) {
        m_tempPath = TemporaryNameBeside(m_final, attempt);
        try {
            const EndingSignalsHeld held;
            m_out = std::make_unique<FileStream>(m_tempPath, FileStream::Mode::CreatePrivate);
            m_note = std::make_unique<TemporaryNote>(m_tempPath);
            m_out->ReportAs(m_target);
            break;
        } catch (const Error& e) {
            if (e.SystemCode() == EEXIST && attempt < 16)
                continue;
            throw CannotCreateFile(m_target, e.SystemCode() == 0 ? EIO : e.SystemCode());
        }
    }
#ifndef _WIN32
    // Ownership is settled before a byte is written: a rewrite that would hand
    // the user's file to someone else is refused, not found out at the end.
    struct stat made { };
    if (m_attributes && ::fstat(m_out->Handle(), &made) == 0
        && (made.st_uid != m_attributes->Owner || made.st_gid != m_attributes->Group)) {
        const uid_t owner = made.st_uid != m_attributes->Owner ? m_attributes->Owner : static_cast<uid_t>(-1);
        const gid_t group = made.st_gid != m_attributes->Group ? m_attributes->Group : static_cast<gid_t>(-1);
        if (::fchown(m_out->Handle(), owner, group) != 0) {
            const int err = errno;
            Discard();
            throw CannotCreateFile(m_target,
                "It belongs to user " + std::to_string(m_attributes->Owner) + " and group "
                    + std::to_string(m_attributes->Group) + ", and a file written anew by this user could not keep "
                    + "that owner (" + SystemReason(err)
                    + "). Nothing was written; change it as its owner, or copy it to a file of your own.");
        }
    }
    if (!m_attributes)
        m_attributes = Attributes{CreationMode(), made.st_uid, made.st_gid};
#endif
}

std::optional<ReplacementFile::Stamp> ReplacementFile::StampNow() const
{
#ifndef _WIN32
    struct stat st { };
    if (::stat(m_final.c_str(), &st) != 0)
        return std::nullopt;
    // Not the change time: a backup made as a second name of the old file changes it.
    return Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
        static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
#else
    std::error_code ec;
    const auto size = fs::file_size(m_final, ec);
    if (ec)
        return std::nullopt;
    const auto time = fs::last_write_time(m_final, ec);
    if (ec)
        return std::nullopt;
    return Stamp{0, 0, static_cast<int64_t>(size), static_cast<int64_t>(time.time_since_epoch().count()), 0};
#endif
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
    m_note.reset();
    m_done = true;
}

void ReplacementFile::GiveAttributes()
{
#ifndef _WIN32
    if (m_attributes && ::fchmod(m_out->Handle(), static_cast<mode_t>(m_attributes->Mode)) != 0)
        throw StreamWriteError(m_target, errno);
    if (!m_model.empty())
        CopyExtendedAttributes(m_model, m_out->Handle(), m_target);
#else
    std::error_code ec;
    const std::string& model = m_model.empty() ? m_final : m_model;
    const fs::file_status old = fs::status(model, ec);
    if (!ec && fs::exists(old))
        fs::permissions(m_tempPath, old.permissions(), fs::perm_options::replace, ec);
#endif
}

std::string ReplacementFile::Release()
{
    try {
        m_out->Flush();
        GiveAttributes();
        m_out->Close();
    } catch (...) {
        Discard();
        throw;
    }
    m_note.reset();
    m_done = true;
    return m_tempPath;
}

void ReplacementFile::Commit(
    const CommitCheck& check, const std::function<void()>& beforeRename, const std::function<void()>& afterRename)
{
    try {
        // The disk takes the new file while it is read back; the check reads
        // what was written either way, and nothing further happens until the
        // file is on the disk.
        if (m_durable)
            m_out->StartFlush();
        if (check) {
            try {
                check(m_tempPath);
            } catch (const std::exception& e) {
                throw Error("The new \"" + m_target + "\" did not read back as intended, so it did not replace the "
                    + "file: " + e.what() + ". Nothing was written.");
            }
        }
        if (m_durable)
            m_out->Flush();
        if (beforeRename)
            beforeRename();
        GiveAttributes();
        m_out->Close();
        const EndingSignalsHeld held;
        if (const int err = InjectedFault(FileOp::Rename, m_target))
            throw StreamWriteError(m_target, err);
        if (m_oldStamp && StampNow() != m_oldStamp)
            throw Error("\"" + m_target + "\" was changed by another program while this command wrote its new "
                + "content, which therefore did not replace it. Nothing was written; try again.");
        std::error_code renamed;
        fs::rename(m_tempPath, m_final, renamed);
        if (renamed)
            throw StreamWriteError(m_target, renamed.message());
        m_note.reset();
        m_done = true;
        if (afterRename)
            afterRename();
        if (m_usersFile)
            NoteReplaced(m_final);
    } catch (...) {
        if (!m_done)
            Discard();
        throw;
    }
    if (m_durable) {
        // Makes the rename itself durable; failing here is harmless, the data is already safe.
        try {
            SyncFolder(fs::path(m_final).parent_path().string());
        } catch (const Error&) {
        }
    }
}

void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const FilesInUse& inUse)
{
    ReplacementFile file(path, inUse);
    file.Out().WriteBuffer(bytes);
    file.Commit();
}

void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const ReplacementOptions& options)
{
    ReplacementFile file(path, options);
    file.Out().WriteBuffer(bytes);
    file.Commit();
}

void SyncFolder(const std::string& folder)
{
#ifndef _WIN32
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw StreamWriteError(folder, errno);
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
        throw StreamWriteError(folder, err);
#else
    (void)folder;
#endif
}

} // namespace vu2
