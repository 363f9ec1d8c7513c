#include "base/TemporaryFiles.h"

#include "base/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vu2 {

namespace {

// Fixed storage: a signal handler may neither allocate nor take a lock. A
// command has a handful of temporaries at a time; 64 leaves room for nesting.
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

enum : int { kFree, kFilling, kFile, kFolder, kFileWhileOriginal };

struct Slot {
    std::atomic<int> State{kFree};
    char Path[kPathMax];
    // For kFileWhileOriginal: the file that must still be what it was.
    char Original[kPathMax];
    unsigned long long Device = 0, Inode = 0;
};

Slot g_slots[kSlots];

// The last user's file this process replaced, for the handler to name: a
// signal after the rename must not read as if the change had not been made.
char g_replaced[kPathMax];
std::atomic<bool> g_hasReplaced{false};

// True when `path` lies in a folder noted as temporary (a disc file's working
// copy): replacing it is no change the user sees yet.
bool InNotedFolder(const std::string& path) noexcept
{
    for (const Slot& slot : g_slots) {
        if (slot.State.load(std::memory_order_acquire) != kFolder)
            continue;
        const size_t n = std::strlen(slot.Path);
        if (path.size() > n && path.compare(0, n, slot.Path) == 0 && path[n] == '/')
            return true;
    }
    return false;
}

#ifndef _WIN32
void Say(const char* text)
{
    [[maybe_unused]] const ssize_t n = ::write(2, text, std::strlen(text));
}

void OnEndingSignal(int signal)
{
    RemoveNotedTemporaries();
    // Silence would read as success to whoever watches the terminal.
    if (g_hasReplaced.load(std::memory_order_acquire)) {
        Say("interrupted by a signal after \"");
        Say(g_replaced);
        Say("\" was written with its change; files still being written were removed\n");
    } else {
        Say("interrupted by a signal; files being written were removed\n");
    }
    _exit(128 + signal);
}
#endif

} // namespace

TemporaryNote::TemporaryNote(const std::string& path, Kind kind) noexcept
{
    Take(path, kind == Kind::Folder ? kFolder : kFile, {});
}

TemporaryNote::TemporaryNote(const std::string& path, const std::string& original) noexcept
{
    Take(path, kFileWhileOriginal, original);
}

void TemporaryNote::Take(const std::string& path, int state, const std::string& original) noexcept
{
    if (path.size() >= kPathMax || original.size() >= kPathMax)
        return; // such a name is refused by the system anyway
#ifndef _WIN32
    struct stat st { };
    if (state == kFileWhileOriginal && ::stat(original.c_str(), &st) != 0)
        return; // nothing to replace, so nothing to keep the note for
#endif
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].State.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(g_slots[i].Path, path.c_str(), path.size() + 1);
        std::memcpy(g_slots[i].Original, original.c_str(), original.size() + 1);
#ifndef _WIN32
        g_slots[i].Device = st.st_dev;
        g_slots[i].Inode = st.st_ino;
#endif
        g_slots[i].State.store(state, std::memory_order_release);
        m_slot = i;
        return;
    }
}

TemporaryNote::~TemporaryNote()
{
    if (m_slot >= 0)
        g_slots[m_slot].State.store(kFree, std::memory_order_release);
}

void NoteReplaced(const std::string& path) noexcept
{
    if (path.size() >= kPathMax || InNotedFolder(path))
        return;
    const EndingSignalsHeld held;
    std::memcpy(g_replaced, path.c_str(), path.size() + 1);
    g_hasReplaced.store(true, std::memory_order_release);
}

void ForgetReplaced() noexcept
{
    g_hasReplaced.store(false, std::memory_order_release);
}

void RemoveNotedTemporaries() noexcept
{
#ifndef _WIN32
    for (const int wanted : {kFileWhileOriginal, kFile, kFolder})
        for (Slot& slot : g_slots) {
            if (slot.State.load(std::memory_order_acquire) != wanted)
                continue;
            struct stat st { };
            if (wanted == kFolder)
                ::rmdir(slot.Path);
            else if (wanted == kFile
                || (::stat(slot.Original, &st) == 0 && st.st_dev == slot.Device && st.st_ino == slot.Inode))
                ::unlink(slot.Path);
        }
#endif
}

EndingSignalsHeld::EndingSignalsHeld() noexcept
{
#ifndef _WIN32
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &m_before);
#endif
}

EndingSignalsHeld::~EndingSignalsHeld()
{
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
#endif
}

void EndCleanlyOnSignals()
{
#ifndef _WIN32
    struct sigaction action { };
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    IgnoreFileSizeSignal();
#endif
}

void IgnoreFileSizeSignal()
{
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderPrefix = "vu2vu-disc-p";

#ifndef _WIN32
// Whether a file in the folder is held by a program that has it open: a run
// in another process namespace (a container sharing /tmp) has a number that
// means nothing here, but its lock on the working copy shows it is alive.
bool AnyFileHeld(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const int fd = ::open(item.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

// Working folders of runs that were killed (SIGKILL leaves them): the folder
// names its process, and one whose process is gone is nobody's any more.
void RemoveAbandonedFolders(const fs::path& base)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const std::string rest = name.substr(std::char_traits<char>::length(kFolderPrefix));
        const size_t dash = rest.find('-');
        long pid = 0;
        try {
            pid = std::stol(rest.substr(0, dash));
        } catch (const std::exception&) {
            continue;
        }
        struct stat st { };
        // Ours only as we make them: our own, and private; a folder of the
        // user's that merely shares the name is left alone.
        if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || (st.st_mode & 07777) != 0700)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH && !AnyFileHeld(entry.path())) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}
#endif

} // namespace

std::string NewPrivateFolder()
{
    static std::atomic<unsigned> counter{0};
    std::error_code missing;
    const fs::path base = fs::temp_directory_path(missing);
    // The system's own text names neither the folder nor where it came from.
    if (missing) {
        const char* named = std::getenv("TMPDIR");
        throw Error(std::string("Cannot use the folder for temporary files")
            + (named ? std::string(" \"") + named + "\" (named by TMPDIR)" : std::string()) + ". "
            + SystemReason(missing.value()));
    }
#ifndef _WIN32
    RemoveAbandonedFolders(base);
    const auto pid = static_cast<long>(::getpid());
#else
    const long pid = 0;
#endif
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path folder = base / (kFolderPrefix + std::to_string(pid) + "-" + std::to_string(counter++));
        std::error_code ec;
#ifndef _WIN32
        // Private from the start: a run killed at once leaves a folder the
        // next run knows as one of ours.
        const bool made = ::mkdir(folder.c_str(), 0700) == 0;
#else
        const bool made = fs::create_directory(folder, ec);
#endif
        if (made) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            return folder.string();
        }
    }
    throw Error("Cannot create a working folder in \"" + base.string() + "\"");
}

} // namespace vu2
