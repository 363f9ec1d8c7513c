#include "base/TemporaryFiles.h"

#include <atomic>
#include <cstring>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace vu2 {

namespace {

// Fixed storage: a signal handler may neither allocate nor take a lock. A
// command has a handful of temporaries at a time; 64 leaves room for nesting.
constexpr int kSlots = 64;
constexpr size_t kPathMax = 4096;

struct Slot {
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 a file, 3 a folder
    char Path[kPathMax];
};

Slot g_slots[kSlots];

#ifndef _WIN32
void OnEndingSignal(int signal)
{
    RemoveNotedTemporaries();
    // Silence would read as success to whoever watches the terminal.
    static const char kSaid[] = "interrupted by a signal; files being written were removed\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kSaid, sizeof kSaid - 1);
    _exit(128 + signal);
}
#endif

} // namespace

TemporaryNote::TemporaryNote(const std::string& path, Kind kind) noexcept
{
    if (path.size() >= kPathMax)
        return; // such a name is refused by the system anyway
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_slots[i].State.compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(g_slots[i].Path, path.c_str(), path.size() + 1);
        g_slots[i].State.store(kind == Kind::Folder ? 3 : 2, std::memory_order_release);
        m_slot = i;
        return;
    }
}

TemporaryNote::~TemporaryNote()
{
    if (m_slot >= 0)
        g_slots[m_slot].State.store(0, std::memory_order_release);
}

void RemoveNotedTemporaries() noexcept
{
#ifndef _WIN32
    for (const int wanted : {2, 3})
        for (Slot& slot : g_slots)
            if (slot.State.load(std::memory_order_acquire) == wanted) {
                if (wanted == 2)
                    ::unlink(slot.Path);
                else
                    ::rmdir(slot.Path);
            }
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

} // namespace vu2
