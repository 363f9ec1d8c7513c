#pragma once
// A user's file is never rewritten in place: its new content goes into a
// temporary file in the same folder, which takes the old name only once it is
// complete and on disk. Until then the old file is untouched; if anything fails
// the temporary file is removed.
//
// Before anything is written the target is checked, so that the rename cannot
// do what opening the file for writing would not: a name that is a symbolic
// link is followed and its final file replaced, the link kept; an existing file
// the user may not write, one with several hard links (a rename would split
// them), or one the command reads is refused with "Cannot create file".
#include "base/FileIdentity.h"
#include "base/Stream.h"

#include <memory>
#include <string>

namespace vu2 {

class ReplacementFile {
public:
    // Checks the target and creates the temporary file beside it; "Cannot
    // create file "<target>". <reason>" when either is refused. `inUse` lists
    // the files the command reads, which it may not write over.
    explicit ReplacementFile(std::string targetPath, const FilesInUse& inUse = {});
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    Stream& Out() { return *m_out; }
    const std::string& TemporaryPath() const { return m_tempPath; }
    // The name the data lands under: the target with its links followed.
    const std::string& FinalPath() const { return m_final; }

    // Flushes, gives the new file the old one's permissions and renames it over
    // the target. After a failure the target is as it was and the temporary
    // file is gone.
    void Commit();

private:
    void Discard() noexcept;

    std::string m_target;
    std::string m_final;
    std::string m_tempPath;
    std::unique_ptr<FileStream> m_out;
    bool m_done = false;
};

// The checks of a ReplacementFile alone, for commands that must know a target
// will be accepted before they change anything else (a backup, say).
void CheckReplaceable(const std::string& targetPath, const FilesInUse& inUse = {});

// Writes `bytes` to `path` through a ReplacementFile.
void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const FilesInUse& inUse = {});

} // namespace vu2
