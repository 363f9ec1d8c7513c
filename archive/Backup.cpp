#include "archive/Backup.h"

#include "base/Errors.h"
#include "base/FileCopy.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string Refusal(const fs::path& backup)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(backup, ec);
    std::string what;
    if (fs::is_symlink(status)) {
        const fs::path to = fs::read_symlink(backup, ec);
        what = "It is a symbolic link" + (ec ? std::string() : " to \"" + to.string() + "\"")
            + ", and a backup is never written through a link";
    } else if (fs::is_directory(status)) {
        what = "It is a folder, where the backup of the file would go";
    } else if (!fs::is_regular_file(status)) {
        what = "It is not a regular file (a pipe, a socket or a device), where the backup of the file would go";
    } else if (const auto links = fs::hard_link_count(backup, ec); !ec && links > 1) {
        what = "It has " + std::to_string(links) + " names (hard links), and a backup written there would leave "
            + "the other names with the old content";
    } else {
        return {};
    }
    return what + ". Nothing was written; move it away, or turn backups off.";
}

} // namespace

BackupStep::BackupStep(std::string gamePath, const BackupOptions& options, const FilesInUse& inUse)
    : m_game(std::move(gamePath))
    , m_backup(m_game + ".bak")
    , m_options(options)
    , m_inUse(inUse)
{
    m_inUse.insert(m_inUse.end(), options.Sources.begin(), options.Sources.end());
    if (!m_options.Bak)
        return;
    std::error_code ec;
    m_existed = fs::exists(fs::symlink_status(m_backup, ec));
    if (m_existed) {
        if (const std::string why = Refusal(m_backup); !why.empty())
            throw CannotCreateFile(m_backup, why);
    }
    if (!m_existed || m_options.DBak) {
        FilesInUse used = m_inUse;
        if (const auto game = IdentityOf(m_game))
            used.push_back(*game);
        CheckReplaceable(m_backup, used);
    }
}

BackupStep::~BackupStep()
{
    // The game file was not replaced: the backup made for the change is of a
    // file the command then failed to change, and would only mislead.
    if (!m_landed && !m_pending.empty()) {
        std::error_code ec;
        fs::remove(m_pending, ec);
    }
}

void BackupStep::Landed(bool gameReplaced)
{
    m_landed = true;
    if (m_pending.empty()) {
        m_note.reset();
        return;
    }
    std::error_code ec;
    if (const int err = InjectedFault(FileOp::Rename, m_backup))
        ec.assign(err, std::generic_category());
    else
        fs::rename(m_pending, m_backup, ec);
    if (!ec) {
        m_written = m_backup;
        m_pending.clear();
        m_note.reset();
        return;
    }
    const std::string why = SystemReason(ec.value());
    // A change without the backup asked for is not what the user agreed to:
    // the file as it was goes back under its name.
    std::error_code undone;
    if (gameReplaced)
        fs::rename(m_pending, m_game, undone);
    else
        fs::remove(m_pending, undone);
    m_note.reset();
    if (!undone || !gameReplaced) {
        m_pending.clear();
        throw StreamWriteError(
            m_backup, why + ". The backup could not take its name, so \"" + m_game + "\" was left as it was.");
    }
    m_written = m_pending;
    m_pending.clear();
    throw Error("\"" + m_game + "\" was changed, but its backup could not take the name \"" + m_backup + "\" (" + why
        + "): the file as it was is \"" + m_written + "\".");
}

void BackupStep::Keep()
{
    if (!m_written.empty() && !m_options.DBak && m_options.ShowBackupPath)
        m_options.ShowBackupPath(m_written);
}

bool BackupStep::MakeLinked(const FileStream& game)
{
    // Only the very file that was read may become the backup, and only when
    // the game's name leads to it alone (a second name would keep the old
    // content after the rename, and the check of the target refuses it).
    const auto id = IdentityOf(m_game);
    std::error_code counted;
    if (!id || *id != IdentityOf(game) || fs::hard_link_count(m_game, counted) != 1 || counted)
        return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = TemporaryNameBeside(m_backup, attempt);
        const EndingSignalsHeld held;
        std::error_code ec;
        if (const int err = InjectedFault(FileOp::Link, name))
            ec.assign(err, std::generic_category());
        else
            fs::create_hard_link(m_game, name, ec);
        if (ec == std::errc::file_exists)
            continue;
        if (ec)
            return false; // a file system without hard links, say: the backup is copied
        m_pending = name;
        // Until the rename the game file itself holds the data: a signal
        // removes the second name, which loses nothing.
        m_note = std::make_unique<TemporaryNote>(m_pending, m_game);
        return true;
    }
    return false;
}

void BackupStep::Make(Stream& game)
{
    if (const auto* file = dynamic_cast<FileStream*>(&game); file && Due() && MakeLinked(*file))
        return;
    MakeCopy(game);
}

bool BackupStep::Due() const
{
    // The oldest backup is the way back to the file as it came; it is kept.
    return m_options.Bak && m_written.empty() && m_pending.empty() && (!m_existed || m_options.DBak);
}

void BackupStep::MakeCopy(Stream& game)
{
    if (!Due())
        return;
    FilesInUse used = m_inUse;
    if (const auto id = IdentityOf(m_game))
        used.push_back(*id);
    // The new backup takes the old one's place only once the game file has
    // been replaced, so a failure before leaves the previous backup as it was.
    ReplacementFile backup(m_backup, ReplacementOptions{used, m_game});
    if (auto* file = dynamic_cast<FileStream*>(&game)) {
        CopyWholeFile(*file, backup.Out(), file->Size());
    } else {
        game.Seek(0);
        backup.Out().CopyFrom(game, game.Size());
    }
    backup.Out().Flush();
    const EndingSignalsHeld held;
    m_pending = backup.Release();
    // A signal before the game file is replaced ends the command with the
    // file as it was, so the copy must go with it.
    m_note = std::make_unique<TemporaryNote>(m_pending, m_game);
}

void CheckBak(Stream& s, const std::string& datFileName, const BackupOptions& options)
{
    // No new file takes the game's name here, so the backup must be a copy.
    BackupStep step(FinalTarget(datFileName), options);
    step.MakeCopy(s);
    step.Landed(false);
    step.Keep();
}

} // namespace vu2
