#include "archive/Backup.h"

#include "base/Errors.h"
#include "base/FileCopy.h"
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
    // A backup that did not exist before this command is the copy of a file
    // the command then failed to change: it would only mislead.
    if (!m_keep && !m_existed && !m_written.empty()) {
        std::error_code ec;
        fs::remove(m_written, ec);
    }
}

void BackupStep::Keep()
{
    m_keep = true;
    m_note.reset();
    if (!m_written.empty() && !m_options.DBak && m_options.ShowBackupPath)
        m_options.ShowBackupPath(m_written);
}

void BackupStep::Make(Stream& game)
{
    if (!m_options.Bak || !m_written.empty())
        return;
    // The oldest backup is the way back to the file as it came; it is kept.
    if (m_existed && !m_options.DBak)
        return;
    FilesInUse used = m_inUse;
    if (const auto id = IdentityOf(m_game))
        used.push_back(*id);
    // A signal before the game file is replaced ends the command with the
    // file as it was, so a backup that did not exist must go with it.
    if (!m_existed)
        m_note = std::make_unique<TemporaryNote>(m_backup, m_game);
    // The new backup takes the old one's place only once it is complete, so a
    // failed copy leaves the previous backup as it was.
    ReplacementFile backup(m_backup, ReplacementOptions{used, m_game});
    if (auto* file = dynamic_cast<FileStream*>(&game)) {
        CopyWholeFile(*file, backup.Out(), file->Size());
    } else {
        game.Seek(0);
        backup.Out().CopyFrom(game, game.Size());
    }
    backup.Commit();
    m_written = m_backup;
}

void CheckBak(Stream& s, const std::string& datFileName, const BackupOptions& options)
{
    BackupStep step(FinalTarget(datFileName), options);
    step.Make(s);
    step.Keep();
}

} // namespace vu2
