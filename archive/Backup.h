#pragma once
// The backup rule of one command, split in two so the backup is made only
// once the new file has been written and checked, and undone when the command
// fails after making it. The backup is a file the user relies on, so it is
// written like any other: never through a link, never over something that is
// not a plain file, kept whole or not at all.
#include "archive/EntryReplace.h"
#include "base/FileIdentity.h"
#include "base/TemporaryFiles.h"

#include <memory>
#include <string>

namespace vu2 {

class BackupStep {
public:
    // `gamePath` is the game file as the system resolves it (a
    // ReplacementFile's FinalPath); the backup is that name + ".bak". A backup
    // name that exists and is not a regular file with one name (a symbolic
    // link, a folder, a device, a hard link), or that may not be written, is
    // refused here, before the command writes anything.
    BackupStep(std::string gamePath, const BackupOptions& options, const FilesInUse& inUse = {});
    ~BackupStep();
    BackupStep(const BackupStep&) = delete;
    BackupStep& operator=(const BackupStep&) = delete;

    // Applies the rule to `game`, the file as it stands before the command.
    // The backup gets the game file's mode, owner and group.
    void Make(Stream& game);
    // The command succeeded: the backup it made stays, and a first backup's
    // path is shown now that it is certain to be there.
    void Keep();
    // The backup this command wrote, empty when it wrote none.
    const std::string& Written() const { return m_written; }
    const std::string& BackupPath() const { return m_backup; }

private:
    std::string m_game;
    std::string m_backup;
    BackupOptions m_options;
    FilesInUse m_inUse;
    bool m_existed = false;
    bool m_keep = false;
    std::string m_written;
    std::unique_ptr<TemporaryNote> m_note;
};

} // namespace vu2
