#pragma once
// Files a command makes for its own use (a new file before it is renamed in, a
// backup under construction, a disc file's working copy) must not outlive it,
// also when the process is ended by a signal. Each one is noted here while it
// exists; a signal handler can then remove them all with async-signal-safe
// calls alone. Only SIGKILL leaves them behind, under names that say what they
// are (NAME.vu2tmp-*, vu2vu-disc-*).
#include <string>

namespace vu2 {

// Notes `path` for removal on a signal as long as the object lives. A folder
// is removed after every file noted, so noting a folder and the files in it
// removes the lot.
class TemporaryNote {
public:
    enum class Kind { File, Folder };
    explicit TemporaryNote(const std::string& path, Kind kind = Kind::File) noexcept;
    ~TemporaryNote();
    TemporaryNote(const TemporaryNote&) = delete;
    TemporaryNote& operator=(const TemporaryNote&) = delete;

private:
    int m_slot = -1;
};

// Removes every noted file, then every noted folder. Async-signal-safe.
void RemoveNotedTemporaries() noexcept;

// For the command line: SIGINT, SIGTERM and SIGHUP remove the noted files and
// end the process with 128 + the signal's number; SIGXFSZ is ignored, so a
// file-size limit fails the write ("Stream write error") instead of killing
// the process half way.
void EndCleanlyOnSignals();

// SIGXFSZ ignored alone, for a program that handles the other signals itself.
void IgnoreFileSizeSignal();

} // namespace vu2
