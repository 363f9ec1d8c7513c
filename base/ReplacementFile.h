#pragma once
// A user's file is never rewritten in place: its new content goes into a
// temporary file in the same folder, which is read back and checked, and takes
// the old name only once it is complete, checked and on disk. Until then the
// old file is untouched; if anything fails the temporary file is removed.
//
// Where the data goes is decided once, by the system: the target's folder and
// links are resolved to one absolute name, which the in-use check, the
// temporary file, the rename and a backup all use. Before anything is written
// the target is checked, so that the rename cannot do what opening the file
// for writing would not: an existing file the user may not write, one with
// several hard links (a rename would split them), one the command reads, or
// anything but a regular file (a folder, a pipe, a device) is refused with
// "Cannot create file". The new file keeps the old one's mode, owner and
// group; where the owner cannot be kept, nothing is written.
#include "base/FileIdentity.h"
#include "base/Stream.h"
#include "base/TemporaryFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu2 {

struct ReplacementOptions {
    // The files the command reads, which it may not write over.
    FilesInUse InUse;
    // Whose mode, owner and group the new file takes: a backup takes the game
    // file's. Empty: an existing target keeps its own; a new file gets what
    // creating it would have given.
    std::string AttributesFrom;
    // False: the new file is renamed into place without being forced to the
    // disk first, and its folder is not synced. Only for files that are no
    // one's only copy (a fresh export); the caller syncs the folder once at
    // the end with SyncFolder. While the system runs, a half file is still
    // never seen under the name; after a power cut one may be (its data was
    // never forced out), and a reader must take it as damaged.
    bool Durable = true;
    // False for the tool's own records (a file's history): replacing one is
    // no change of the user's, so a signal after it does not report one.
    bool UsersFile = true;
};

// Reads the complete temporary file back (through the same reader the
// program opens such files with) and throws an Error saying what does not
// hold. The user's file is replaced only when it returns.
using CommitCheck = std::function<void(const std::string& temporaryPath)>;

class ReplacementFile {
public:
    // Checks the target and creates the temporary file beside it; "Cannot
    // create file "<target>". <reason>" when either is refused. `inUse` lists
    // the files the command reads, which it may not write over.
    explicit ReplacementFile(std::string targetPath, const FilesInUse& inUse = {});
    ReplacementFile(std::string targetPath, ReplacementOptions options);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    FileStream& Out() { return *m_out; }
    const std::string& TemporaryPath() const { return m_tempPath; }
    // The name the data lands under: the target resolved by the system.
    const std::string& FinalPath() const { return m_final; }

    // Reads the new file back with `check` while it goes to the disk, and
    // waits until it is there; runs `beforeRename` (the backup, made only once
    // the new file is known good and on the disk); gives the new file its
    // mode, owner and group and renames it over the target; runs
    // `afterRename` (a backup taking its name), which may throw once it has
    // put back what the rename replaced. After any failure the target is as
    // it was and the temporary file is gone. Ending signals wait from the
    // rename until `afterRename` has run, so the two happen together or not
    // at all.
    void Commit(const CommitCheck& check = {}, const std::function<void()>& beforeRename = {},
        const std::function<void()>& afterRename = {});

    // Everything Commit does but the rename: the complete file, flushed and
    // with its attributes, stays under its temporary name, which is returned;
    // it is the caller's from then on (to rename, or to remove).
    std::string Release();

private:
    void Discard() noexcept;
    // The mode, owner, group and extended attributes the new file takes.
    void GiveAttributes();

    struct Attributes {
        unsigned Mode = 0;
        unsigned Owner = 0;
        unsigned Group = 0;
    };

    std::string m_target;
    std::string m_final;
    std::string m_tempPath;
    std::unique_ptr<FileStream> m_out;
    std::unique_ptr<TemporaryNote> m_note;
    std::optional<Attributes> m_attributes;
    std::string m_model; // the file whose attributes the new one takes
    bool m_durable = true;
    bool m_usersFile = true;
    bool m_done = false;
    // The old file as it was when the rewrite began: another program that
    // writes it meanwhile would have its change silently replaced.
    struct Stamp {
        uint64_t Device = 0, Inode = 0;
        int64_t Size = 0, Seconds = 0, Nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> m_oldStamp;
    std::optional<Stamp> StampNow() const;
};

// The checks of a ReplacementFile alone, for commands that must know a target
// will be accepted before they change anything else (a backup, say).
void CheckReplaceable(const std::string& targetPath, const FilesInUse& inUse = {});

// Writes `bytes` to `path` through a ReplacementFile.
void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const FilesInUse& inUse = {});
void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, const ReplacementOptions& options);

// A free name beside `target` for a file under construction:
// "<target>.vu2tmp-<n>-<attempt>", shortened at the front of the leaf where
// the system's name limit requires.
std::string TemporaryNameBeside(const std::string& target, int attempt);

// Makes the names of the files written into `folder` without Durable
// durable, with one flush of the folder; "Stream write error" on failure.
void SyncFolder(const std::string& folder);

} // namespace vu2
