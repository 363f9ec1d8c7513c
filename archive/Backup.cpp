#include "archive/EntryReplace.h"

#include "base/ReplacementFile.h"

#include <filesystem>

namespace vu2 {

void CheckBak(Stream& s, const std::string& datFileName, const BackupOptions& options)
{
    if (!options.Bak)
        return;
    // Through a link the backup stands beside the file it copies, where the
    // rewrite puts the new file too.
    const std::string backupPath = FinalTarget(datFileName) + ".bak";
    if (!options.DBak) {
        // The oldest backup is the way back to the file as it came; it is kept.
        std::error_code ec;
        if (std::filesystem::exists(backupPath, ec))
            return;
        if (options.ShowBackupPath)
            options.ShowBackupPath(backupPath);
    }
    // The new backup takes the old one's place only once it is complete, so a
    // failed copy leaves the previous backup as it was.
    ReplacementFile backup(backupPath);
    s.Seek(0);
    backup.Out().CopyFrom(s, s.Size());
    backup.Commit();
}

} // namespace vu2
