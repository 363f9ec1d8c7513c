#include "document/HistoryMoves.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"

#include <xxhash.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vu2 {

namespace {

FileStream& Loaded(const Catalogue& cat)
{
    if (!cat.DatFile)
        throw Error("No file is loaded");
    return *cat.DatFile;
}

void CheckCurrent(HistoryJournal& journal, const Catalogue& cat)
{
    const Sha256 now = journal.HashNow(Loaded(cat).Path());
    if (!journal.Settle(now))
        throw Error("\"" + journal.Name() + "\" was changed by something else since "
            + (journal.Cursor() > 0 ? "step " + std::to_string(journal.Steps()[journal.Cursor() - 1].Number)
                                    : std::string("its history began"))
            + " (its SHA-256 is " + HexOf(now) + ", not " + HexOf(journal.StateAt(journal.Cursor()))
            + "), so its history no longer fits it. Nothing was written.");
}

// The new file's SHA-256 taken from the bytes as they are written, on a
// thread of its own, so hashing costs no time beside the writing; the
// read-back check then needs only a fast hash (XXH3) of what is on the disk
// against the same of what was written.
class HashingWriter final : public Stream {
public:
    explicit HashingWriter(Stream& out)
        : m_out(out)
        , m_xxh(XXH3_createState())
        , m_thread([this] { Run(); })
    {
        XXH3_64bits_reset(m_xxh);
    }
    ~HashingWriter() override
    {
        Stop();
        XXH3_freeState(m_xxh);
    }
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    int64_t Size() const override { return m_out.Size(); }
    int64_t Position() const override { return m_out.Position(); }
    void Seek(int64_t) override { throw Error("the rebuilt file is written in order"); }
    size_t Read(void*, size_t) override { throw Error("the rebuilt file is written, not read"); }
    void SetSize(int64_t) override { throw Error("the rebuilt file is written in order"); }
    void Write(const void* buffer, size_t count) override
    {
        m_out.Write(buffer, count);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        XXH3_64bits_update(m_xxh, bytes, count);
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kQueued; });
        m_queue.emplace_back(bytes, bytes + count);
        m_ready.notify_one();
    }

    // Waits for the hashing thread; the hashes of everything written.
    Sha256 Finish()
    {
        Stop();
        return m_sha;
    }
    uint64_t Fast() const { return XXH3_64bits_digest(m_xxh); }

private:
    static constexpr size_t kQueued = 8;

    void Run()
    {
        Sha256Builder sha;
        for (;;) {
            Bytes chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_done; });
                if (m_queue.empty())
                    break;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
                m_room.notify_one();
            }
            sha.Add(chunk);
        }
        m_sha = sha.Finish();
    }
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    Stream& m_out;
    XXH3_state_t* m_xxh;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<Bytes> m_queue;
    bool m_done = false;
    Sha256 m_sha{};
    std::thread m_thread;
};

uint64_t FastHashOf(const std::string& path)
{
    FileStream file(path, FileStream::Mode::OpenRead);
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    Bytes buffer(size_t{4} << 20);
    for (size_t n; (n = file.Read(buffer.data(), buffer.size())) > 0;)
        XXH3_64bits_update(state, buffer.data(), n);
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

} // namespace

HistoryJournal OpenHistory(const Catalogue& cat, const std::string& name, const HistorySettings& settings)
{
    HistoryJournal journal(name, settings);
    if (!journal.Steps().empty())
        CheckCurrent(journal, cat);
    return journal;
}

size_t UndoPosition(const HistoryJournal& journal, int steps)
{
    if (journal.Cursor() == 0)
        throw Error("Nothing to undo: \"" + journal.Name() + "\" is at the start of its history");
    if (steps < 1 || static_cast<size_t>(steps) > journal.Cursor())
        throw Error(std::to_string(steps) + " steps cannot be undone: \"" + journal.Name() + "\" has "
            + std::to_string(journal.Cursor()) + " to undo");
    return journal.Cursor() - static_cast<size_t>(steps);
}

size_t RedoPosition(const HistoryJournal& journal, int steps)
{
    const size_t ahead = journal.Steps().size() - journal.Cursor();
    if (ahead == 0)
        throw Error("Nothing to redo for \"" + journal.Name() + "\"");
    if (steps < 1 || static_cast<size_t>(steps) > ahead)
        throw Error(std::to_string(steps) + " steps cannot be redone: \"" + journal.Name() + "\" has "
            + std::to_string(ahead) + " to redo");
    return journal.Cursor() + static_cast<size_t>(steps);
}

size_t RestorePosition(const HistoryJournal& journal, uint64_t number)
{
    const auto& steps = journal.Steps();
    if (steps.empty())
        throw Error("\"" + journal.Name() + "\" has no history");
    const uint64_t first = steps.front().Number;
    if (number + 1 < first || number > steps.back().Number)
        throw Error("Step " + std::to_string(number) + " is not in the history of \"" + journal.Name()
            + "\"; it holds steps " + std::to_string(first) + " to " + std::to_string(steps.back().Number)
            + (first > 0 ? " (" + std::to_string(first - 1) + ": before them)" : std::string()));
    return static_cast<size_t>(number + 1 - first);
}

std::string MoveHistory(Catalogue& cat, HistoryJournal& journal, size_t position, const BackupOptions& options,
    std::string* backupWritten, StepLanding landing)
{
    FileStream& file = Loaded(cat);
    CheckWritable(cat);
    // Taken before the file's state is checked, so the position chosen stays the file's until it moves.
    journal.BeginChange();
    CheckCurrent(journal, cat);
    const size_t from = journal.Cursor();
    if (position > journal.Steps().size())
        throw Error("The history of \"" + journal.Name() + "\" has no such step");
    if (position == from)
        return "\"" + journal.Name() + "\" is already there";

    PieceFile target(static_cast<uint64_t>(file.Size()));
    for (size_t k = from; k > position; --k)
        target = target.Backward(journal.Payload(k - 1));
    for (size_t k = from; k < position; ++k)
        target = target.Forward(journal.Payload(k));
    const Sha256 expected = journal.StateAt(position);

    ReplacementFile replacement(file.Path());
    BackupStep backup(replacement.FinalPath(), options);
    Sha256 written{};
    uint64_t fast = 0;
    {
        HashingWriter out(replacement.Out());
        target.Write(file, out);
        written = out.Finish();
        fast = out.Fast();
    }
    if (written != expected)
        throw Error("The file rebuilt from the history of \"" + journal.Name()
            + "\" is not the file as it was at that step; the history is damaged. Nothing was written.");
    replacement.Commit(
        [&](const std::string& temporary) {
            if (FastHashOf(temporary) != fast)
                throw Error("it is not the file as it was at that step");
            ReadAsLoaded(cat, temporary);
        },
        [&] {
            journal.BeginMove(position);
            backup.Make(file);
        },
        [&] {
            backup.Landed();
            if (landing == StepLanding::AtRename)
                journal.Landed(replacement.FinalPath());
        });
    backup.Keep();
    if (backupWritten)
        *backupWritten = backup.Written();

    const auto& steps = journal.Steps();
    if (position + 1 == from)
        return "Undone: " + steps[position].Command;
    if (position == from + 1)
        return "Redone: " + steps[from].Command;
    return position == 0
        ? "Restored to before step " + std::to_string(steps.front().Number) + ": " + steps.front().Command
        : "Restored to step " + std::to_string(steps[position - 1].Number) + ": " + steps[position - 1].Command;
}

} // namespace vu2
