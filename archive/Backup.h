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

    // Applies the rule to `game`, the file as it stands before the command,
    // just before the new file replaces it. Where `game` is the file under
    // the game's name and the folder allows it, the backup is a second name
    // of that file, which the rename then leaves as its only one: nothing is
    // copied, and the backup keeps everything the file had (mode, owner,
    // times). Otherwise the backup is a copy with the game file's mode, owner
    // and group.
    void Make(Stream& game);
    // The backup as a copy, for when no new file takes the game's name.
    void MakeCopy(Stream& game);
    // The new file has taken the game's name: the backup takes its own.
    // Where it cannot, the old file is put back under the game's name and the
    // command fails ("Stream write error" on the backup). `gameReplaced`
    // false: no new file took the game's name, so there is nothing to put back.
    void Landed(bool gameReplaced = true);
    // The command succeeded: a first backup's path is shown now that it is
    // certain to be there.
    void Keep();
    // The backup this command wrote, empty when it wrote none.
    const std::string& Written() const { return m_written; }
    const std::string& BackupPath() const { return m_backup; }

private:
    bool Due() const;
    bool MakeLinked(const FileStream& game);

    std::string m_game;
    std::string m_backup;
    BackupOptions m_options;
    FilesInUse m_inUse;
    bool m_existed = false;
    bool m_landed = false;
    // The complete backup (the old file's second name, or a copy) under a
    // temporary name, until the game file has been replaced.
    std::string m_pending;
    std::string m_written;
    std::unique_ptr<TemporaryNote> m_note;
};

} // namespace vu2
