#pragma once
// The history of one file: its steps, the position the file is at among
// them, and the folder that keeps them, outside the game's folder. The list
// of steps is a small index rewritten whole; each step's bytes are a file of
// their own, written before the index names it. Every file is written as a
// game file is (temporary, flush, rename), so a crash leaves either the old
// index or the new one, never half a step.
//
// The rule of the steps: undo and redo move the position; a new change made
// after undos drops the steps that could have been redone, as an editor
// does. The index is written before the file changes, marked as pending with
// where the file was; once the change has its name the mark goes. An index
// still marked when it is next read is settled by the file's hash: a change
// whose rename never happened is dropped.
#include "base/Errors.h"
#include "base/RewriteReport.h"
#include "document/HistoryHash.h"
#include "document/HistoryStep.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vu2 {

// The history's files could not be read (a failing disk, a folder the user
// may not read), as against read and found damaged: nothing is set aside for it.
class HistoryUnreadable : public Error {
public:
    using Error::Error;
};

struct HistorySettings {
    // The folder holding every file's history.
    std::string Folder;
    // The steps' bytes kept per file; the oldest steps go beyond it (the
    // newest is kept whatever its size).
    uint64_t Limit = uint64_t{512} << 20;
    // How long a change waits for another command to finish with the same
    // history before it is refused.
    int LockWaitMs = 10000;
};

// $XDG_STATE_HOME/vu2vu/history, else ~/.local/state/vu2vu/history.
HistorySettings DefaultHistorySettings();

// The name a file's history is kept under: its path resolved by the system,
// or IMAGE:/PATH with the image's resolved path.
std::string HistoryName(const std::string& shownName);

// What tells, without reading it, that a file is the one last hashed.
struct FileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t Modified = 0; // ns
    int64_t Changed = 0; // ns
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> StampOf(const std::string& path);

struct HistoryStepInfo {
    uint64_t Number = 0;
    int64_t Time = 0; // seconds since 1970
    std::string Command; // "Replace data, entry 9"
    std::string Changed; // "entries 3, 9", "the whole file"
    Sha256 Before{};
    Sha256 After{};
    uint64_t OldSize = 0;
    uint64_t NewSize = 0;
    uint64_t Stored = 0; // bytes of its step file
    std::string File;
};

class HistoryJournal {
public:
    // Reads the history kept for `name` (none yet: an empty one); an Error
    // when its index is damaged.
    explicit HistoryJournal(std::string name, HistorySettings settings = DefaultHistorySettings());

    const std::string& Name() const { return m_name; }
    const std::string& Folder() const { return m_folder; }
    const std::vector<HistoryStepInfo>& Steps() const { return m_steps; }
    // How many of the steps the file has now; Steps()[Cursor() - 1] is the last one done.
    size_t Cursor() const { return m_cursor; }
    // The file's hash when it was first recorded.
    const std::optional<Sha256>& First() const { return m_first; }
    // The file's hash with `position` steps done.
    Sha256 StateAt(size_t position) const;

    // The file's hash now: the one the last change left when the file's
    // stamp has not changed since, else read from the file.
    Sha256 HashNow(const std::string& path) const;
    // Settles a change left pending with the file's hash `now`, and moves the
    // position to where the file is when it is at another of its states;
    // false when it is at none (changed by something else).
    bool Settle(const Sha256& now);

    // What a step of the rewrite `report` holds, read from its two files: the
    // hashes before and after (before from the stamp when it still holds) and
    // the step's bytes. Changes nothing, so it may run on another thread
    // while the rewrite is read back.
    struct Draft {
        Sha256 Before{};
        Sha256 After{};
        uint64_t OldSize = 0;
        uint64_t NewSize = 0;
        Bytes Step;
        std::vector<int> Entries;
    };
    // `after`, when given, is the new file's hash taken as it was written.
    Draft DraftStep(const RewriteReport& report, std::optional<Sha256> after = std::nullopt) const;
    // A new step after the position (later steps dropped), named `command`,
    // recorded before the rewrite's new file takes the name. Throws, having
    // changed nothing of the kept history, when it cannot be kept.
    void Record(const Draft& draft, const std::string& command);
    void Record(const RewriteReport& report, const std::string& command) { Record(DraftStep(report), command); }
    // Marks a move to `position` as pending, before the file changes.
    void BeginMove(size_t position);
    // Takes the history for a change, read afresh, until the change has
    // landed: two commands never interleave their steps. Waits a while for
    // another command holding it, then refuses.
    void LockForChange();
    // LockForChange for a move chosen from the history as read before: an
    // Error when another command has changed it since.
    void BeginChange();
    // The change has taken the name `path`: the mark goes and the file's
    // stamp is remembered. A failure here loses nothing, so it is quiet.
    void Landed(const std::string& path) noexcept;

    std::shared_ptr<const StepPayload> Payload(size_t index) const;
    // The change refused because its step could not be kept, saying why.
    [[noreturn]] void Refuse(const std::exception& e) const;

private:
    struct Pending {
        bool NewStep = false;
        size_t From = 0;
        size_t To = 0;
    };
    void Load();
    void WriteIndex();
    void SetAside();
    void MakeFolder();
    void RemoveUnlisted() noexcept;

    std::string m_name;
    HistorySettings m_settings;
    std::string m_folder;
    std::optional<Sha256> m_first;
    std::vector<HistoryStepInfo> m_steps;
    size_t m_cursor = 0;
    std::optional<Pending> m_pending;
    std::optional<FileStamp> m_stamp;
    Sha256 m_stampHash{};
    // What the index said when read, to tell whether another command has changed it since.
    std::string m_read;
    // Shared with copies, so a copy kept to roll back keeps the lock too.
    std::shared_ptr<int> m_lock;
};

// What a rewrite's RewriteObserver does for the history: records the step
// `command` (the entries changed are added to it) in the history of `name`.
// A journal whose index cannot be read is set aside and a new one begun.
RewriteObserver RecordHistory(
    const std::string& name, const std::string& command, const HistorySettings& settings = DefaultHistorySettings());

} // namespace vu2
