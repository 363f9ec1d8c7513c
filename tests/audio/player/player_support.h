#pragma once
// What the player suites share: recorded message boxes, clip files in a fresh
// folder, and a bounded wait for notifications that arrive on the library's
// dispatch thread.
#include "audio/player/bass_simple.h"
#include "audio/player/bass_simple_fx.h"
#include "tests/support/AudioClips.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vu2::audio::test {

struct Box {
    void* owner;
    std::string text;
    std::string caption;
    int icon;
};

// Answers every message box in place of the host and keeps what it was shown.
class BoxRecorder {
public:
    BoxRecorder()
    {
        SetBassMessageBoxHandler([this](void* owner, const std::string& text, const std::string& caption, int icon) {
            std::lock_guard lock(m_lock);
            m_boxes.push_back({owner, text, caption, icon});
        });
    }
    ~BoxRecorder() { SetBassMessageBoxHandler(nullptr); }
    std::vector<Box> Boxes() const
    {
        std::lock_guard lock(m_lock);
        return m_boxes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
};

using vu2::test::WaitFor;

// A folder of its own per test, removed afterwards, for clips as files.
class ClipFolder {
public:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        return m_folder.Write(name, bytes).string();
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    const std::filesystem::path& Dir() const { return m_folder.Path(); }

private:
    vu2::test::TempFolder m_folder{"vu2-player"};
};

// Counts every event of a player; the counters are read from the test thread
// while the dispatch thread raises events.
struct EventLog {
    std::mutex lock;
    std::vector<std::string> events;
    std::atomic<int> positions{0};

    void Attach(TBassSimple& player)
    {
        auto record = [this](const char* name) {
            return [this, name](TBassSimple*) {
                std::lock_guard guard(lock);
                events.push_back(name);
            };
        };
        player.OnEndPlay = record("EndPlay");
        player.OnStop = record("Stop");
        player.OnPlay = record("Play");
        player.OnFree = record("Free");
        player.OnReady = record("Ready");
        // Seeks and restarts report positions on their own schedule; counted apart
        // so the order of the other events can be compared exactly.
        player.OnChangePosition = [this](TBassSimple*) { ++positions; };
        player.OnTitleChange = record("TitleChange");
        player.OnServerPlay = record("ServerPlay");
        player.OnServerStop = record("ServerStop");
    }
    int Count(const std::string& name)
    {
        std::lock_guard guard(lock);
        int n = 0;
        for (const auto& e : events)
            n += e == name;
        return n;
    }
    std::vector<std::string> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
};

// A player whose private flags a test may set, for states the commands
// cannot reach.
class ProbePlayer : public TBassSimpleFX {
public:
    using TBassSimpleFX::TBassSimpleFX;
    void ForceFlags(bool played, bool paused)
    {
        Played = played;
        Paused = paused;
    }
    void CallCreateStream() { CreateStream(); }
};

inline int kWindow = 0; // stands for the owner window's handle
inline void* const kOwner = &kWindow;

} // namespace vu2::audio::test
