#pragma once
// Files a command makes for its own use (a new file before it is renamed in, a
// backup under construction, a disc file's working copy) must not outlive it,
// also when the process is ended by a signal. Each one is noted here while it
// exists; a signal handler can then remove them all with async-signal-safe
// calls alone. Only SIGKILL leaves them behind, under names that say what they
// are (NAME.vu2tmp-*, vu2vu-disc-*).
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

namespace vu2 {

// Notes `path` for removal on a signal as long as the object lives. A folder
// is removed after every file noted, so noting a folder and the files in it
// removes the lot.
class TemporaryNote {
public:
    enum class Kind { File, Folder };
    explicit TemporaryNote(const std::string& path, Kind kind = Kind::File) noexcept;
    // Notes the file `path` for removal only while `original` is still the
    // file it is now. A backup made just before `original` is replaced is
    // only a stray copy while the old file stands, but the one way back once
    // the new file has taken its name.
    TemporaryNote(const std::string& path, const std::string& original) noexcept;
    ~TemporaryNote();
    TemporaryNote(const TemporaryNote&) = delete;
    TemporaryNote& operator=(const TemporaryNote&) = delete;

private:
    void Take(const std::string& path, int state, const std::string& original) noexcept;

    int m_slot = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back for the life of the object, so that a
// temporary file and its note come into being together: a signal between the
// two would leave the file behind. One that came meanwhile is handled when
// the object goes.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() noexcept;
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t m_before;
#endif
};

// A new folder in the system's temporary folder that only the user may enter
// (vu2vu-disc-p<process>-<n>), for a command's working files; note it before
// putting anything in it. Such folders left by a killed run are removed.
std::string NewPrivateFolder();

// `path`, a user's file, now holds the command's change: a signal from now on
// says so instead of reading as if nothing had been written. Files in a noted
// folder (a working copy) are no such change.
void NoteReplaced(const std::string& path) noexcept;
// A new command in the same process starts with no change written.
void ForgetReplaced() noexcept;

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
