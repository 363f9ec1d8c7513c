/*
 * Keeps an undo history for each file on disk. A folder named by a hash of the file's name holds
 * index.json (steps, cursor, a pending change, a stamp with its hash) and one .step file per step.
 * RecordHistory returns the observer a rewrite calls: Through hashes the output as it is written,
 * Written starts drafting the step on another thread, Prepare records it under the folder's lock
 * before the new file takes the name, and Landed clears the pending mark and lets the lock go.
 * Moves within the history go BeginMove then Landed. Settle matches the file's hash against listed
 * states, so a change that never landed is rolled back.
 */
#include "document/HistoryJournal.h"

#include "base/Errors.h"
#include "base/FileIdentity.h"
#include "base/ReplacementFile.h"
#include "document/DiscMember.h"
#include "document/TrailingHash.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <system_error>

#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace vu2 {

namespace {

// The history's own files: written as safely as a game file, but no change of the user's.
ReplacementOptions OwnRecord()
{
    // Only UsersFile is turned off; everything else about the safe write stays as the defaults
    // have it.
    ReplacementOptions options;
    options.UsersFile = false;
    return options;
}

constexpr const char* kIndex = "index.json";
constexpr const char* kLock = "lock";
constexpr int kFormat = 1;

// Ten entries 3, 5, … read "entries 3, 5, … and 2 more" after eight shown; no entries means the
// whole file changed.
std::string ChangedText(const std::vector<int>& entries)
{
    if (entries.empty())
        return "the whole file";
    if (entries.size() == 1)
        return "entry " + std::to_string(entries.front());
    std::string text = "entries ";
    constexpr size_t kShown = 8;
    for (size_t k = 0; k < entries.size() && k < kShown; ++k)
        text += (k ? ", " : "") + std::to_string(entries[k]);
    if (entries.size() > kShown)
        text += " and " + std::to_string(entries.size() - kShown) + " more";
    return text;
}

// Whole numbers only: a fraction or a number out of range is damage, never a value.
uint64_t UnsignedField(const json& j, const char* key)
{
    // A missing key throws from at(); negatives and fractions fail is_number_unsigned, so "-1" and
    // "2.5" are refused.
    const json& v = j.at(key);
    if (!v.is_number_unsigned())
        throw Error(std::string("its field \"") + key + "\" is not a whole number of 0 or more");
    return v.get<uint64_t>();
}

int64_t SignedField(const json& j, const char* key)
{
    const json& v = j.at(key);
    // An unsigned value above INT64_MAX is refused, as get<int64_t> could not hold it.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t{INT64_MAX}))
        throw Error(std::string("its field \"") + key + "\" is not a whole number");
    return v.get<int64_t>();
}

Sha256 HashField(const json& j, const char* key)
{
    // A value that is not a string throws from get, and Load reports it like any other damage.
    const auto hash = Sha256FromHex(j.at(key).get<std::string>());
    if (!hash)
        throw Error(std::string("its field \"") + key + "\" is not a SHA-256");
    return *hash;
}

// A path is bytes, not always UTF-8: the index keeps them so, beside a name for reading.
std::string HexOfText(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text)
        hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

int64_t Now()
{
    // Whole seconds since the epoch, used for step times and for the names of folders set aside.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

HistorySettings DefaultHistorySettings()
{
    HistorySettings settings;
    fs::path state;
    // XDG_STATE_HOME counts only when absolute; otherwise HOME/.local/state; otherwise the
    // temporary folder. "/vu2vu/history" is added to whichever is chosen.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && fs::path(xdg).is_absolute())
        state = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        state = fs::path(home) / ".local" / "state";
    else
        state = fs::temp_directory_path();
    settings.Folder = (state / "vu2vu" / "history").string();
    return settings;
}

std::string HistoryName(const std::string& shownName)
{
    // A member of an image is named by its image passed through FinalTarget plus its path inside;
    // any other file goes through FinalTarget whole.
    if (const auto inImage = SplitDiscFileName(shownName))
        return DiscFileCaption({FinalTarget(inImage->Image), inImage->Path});
    return FinalTarget(shownName);
}

std::optional<FileStamp> StampOf(const std::string& path)
{
    // Device, inode, size, and modification and status-change times in nanoseconds; none when stat
    // fails. An unchanged stamp lets a known hash stand in for reading the file again.
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    const auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
        static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

HistoryJournal::HistoryJournal(std::string name, HistorySettings settings)
    : m_name(std::move(name))
    , m_settings(std::move(settings))
{
    // One folder per file, named by a hash of its name: any path fits.
    const std::string key = HexOf(HashBytes({reinterpret_cast<const uint8_t*>(m_name.data()), m_name.size()}));
    // The first 32 hex digits of the SHA-256 of the name name the folder.
    m_folder = (fs::path(m_settings.Folder) / key.substr(0, 32)).string();
    // Loading here means a damaged or unreadable index throws from the constructor, which
    // RecordHistory tells apart by type.
    Load();
}

void HistoryJournal::LockForChange()
{
    // A journal takes the lock once; later calls while it is held do nothing.
    if (m_lock)
        return;
    MakeFolder();
    const std::string path = (fs::path(m_folder) / kLock).string();
    // Another user may own the state folder: a link in the lock's place must
    // not have this command create or lock a file elsewhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CannotCreateFile(path, errno);
    // The descriptor is owned from here on, so a throw below closes it. Copies of the journal
    // share the lock, and it is freed with the last of them.
    auto lock = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error("The history's lock " + path + " is not a plain file. Nothing was written.");
    // The lock is tried every 50 ms until LockWaitMs has passed; an interrupted try is simply
    // repeated.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.LockWaitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw StreamWriteError(path, std::error_code(errno, std::generic_category()).message());
        if (std::chrono::steady_clock::now() >= until)
            throw Error("The history of \"" + m_name + "\" is being changed by another command (" + path
                + " is held); try again once it has finished. Nothing was written.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // What was read before the lock may be what the other command has since replaced.
    m_steps.clear();
    m_cursor = 0;
    m_pending.reset();
    m_stamp.reset();
    m_first.reset();
    Load();
    // The lock is kept only after Load succeeds; if Load throws, the local owner closes the
    // descriptor and frees the lock.
    m_lock = std::move(lock);
    // Every write into the folder happens under the lock, so a temporary
    // found now was left by a command that was killed.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(m_folder, ec))
        if (item.path().filename().string().find(".vu2tmp-") != std::string::npos)
            fs::remove(item.path(), ec);
}

void HistoryJournal::Load()
{
    const fs::path index = fs::path(m_folder) / kIndex;
    const auto unreadable = [&](const std::string& why) {
        return HistoryUnreadable(
            "The history of \"" + m_name + "\" (" + index.string() + ") cannot be read: " + why + ".");
    };
    std::error_code ec;
    // A missing index is an empty history, not an error.
    const bool there = fs::exists(index, ec);
    if (ec)
        throw unreadable(ec.message());
    if (!there)
        return;
    Bytes bytes;
    try {
        // Failure to read the file throws HistoryUnreadable, while damage to its content throws a
        // plain Error; RecordHistory refuses the change for the first and sets the index aside for
        // the second.
        bytes = ReadWholeFile(index.string());
    } catch (const std::exception& e) {
        throw unreadable(e.what());
    }
    try {
        const json j = json::parse(bytes.begin(), bytes.end());
        if (SignedField(j, "format") != kFormat)
            throw Error("it is of another format");
        // nameBytes compares the exact bytes; "name" may carry replaced characters and is used
        // only when nameBytes is absent.
        const bool same = j.contains("nameBytes") ? j.at("nameBytes").get<std::string>() == HexOfText(m_name)
                                                  : j.at("name").get<std::string>() == m_name;
        if (!same)
            throw Error("it is the history of another file");
        if (!j.at("first").is_null())
            m_first = HashField(j, "first");
        for (const json& s : j.at("steps")) {
            HistoryStepInfo step;
            step.Number = UnsignedField(s, "number");
            step.Time = SignedField(s, "time");
            step.Command = s.at("command").get<std::string>();
            step.Changed = s.at("changed").get<std::string>();
            step.Before = HashField(s, "before");
            step.After = HashField(s, "after");
            step.OldSize = UnsignedField(s, "oldSize");
            step.NewSize = UnsignedField(s, "newSize");
            step.Stored = UnsignedField(s, "stored");
            step.File = s.at("file").get<std::string>();
            // A step's file must be a plain name in the folder that does not start with '.', which
            // rules out "..", hidden names and paths.
            if (step.File.empty() || step.File.find('/') != std::string::npos || step.File[0] == '.')
                throw Error("a step names a file outside its folder");
            // Steps must form a chain: each number is one more than the last, and each Before is
            // the previous step's After.
            if (!m_steps.empty() && (step.Number != m_steps.back().Number + 1 || step.Before != m_steps.back().After))
                throw Error("its steps do not follow one another");
            m_steps.push_back(std::move(step));
        }
        m_cursor = static_cast<size_t>(UnsignedField(j, "cursor"));
        if (m_cursor > m_steps.size())
            throw Error("its position lies beyond its steps");
        if (const json& p = j.at("pending"); !p.is_null()) {
            // The pending move's target is the cursor as stored, since the cursor is moved before
            // the index is written.
            Pending pending{p.at("newStep").get<bool>(), static_cast<size_t>(UnsignedField(p, "from")), m_cursor};
            if (pending.From > m_steps.size())
                throw Error("its pending change starts beyond its steps");
            m_pending = pending;
        }
        if (const json& s = j.at("stamp"); !s.is_null()) {
            m_stamp = FileStamp{UnsignedField(s, "device"), UnsignedField(s, "inode"), UnsignedField(s, "size"),
                SignedField(s, "modified"), SignedField(s, "changed")};
            m_stampHash = HashField(s, "hash");
        }
        // A fingerprint of what was read, for example "2/3/3-123.step/-"; BeginChange compares it
        // after locking to notice another command's change.
        m_read = std::to_string(m_cursor) + "/" + std::to_string(m_steps.size()) + "/"
            + (m_steps.empty() ? "" : m_steps.back().File) + "/" + (m_pending ? std::to_string(m_pending->From) : "-");
    } catch (const std::exception& e) {
        // A failed load leaves the journal empty rather than half-filled.
        m_steps.clear();
        m_cursor = 0;
        m_pending.reset();
        m_stamp.reset();
        m_first.reset();
        throw Error("The history of \"" + m_name + "\" (" + index.string() + ") cannot be read: " + e.what());
    }
}

// Position 0 is the state before the first step and position k the state after step k; with no
// steps, the first state is used if one is known.
Sha256 HistoryJournal::StateAt(size_t position) const
{
    if (m_steps.empty())
        return m_first.value_or(Sha256{});
    if (position == 0)
        return m_steps.front().Before;
    return m_steps.at(position - 1).After;
}

Sha256 HistoryJournal::HashNow(const std::string& path) const
{
    // The stored stamp stands in for the hash only while nothing is pending, as a pending change
    // may or may not have replaced the file.
    if (m_stamp && !m_pending) {
        if (const auto now = StampOf(path); now && *now == *m_stamp)
            return m_stampHash;
    }
    return HashFile(path);
}

bool HistoryJournal::Settle(const Sha256& now)
{
    // The file is not where the cursor says but is where the pending change started, so the change
    // never landed. For example, cursor 3 with a new step pending from 2 and the file at state 2
    // trims the steps to 2 and sets the cursor to 2.
    if (m_pending && now != StateAt(m_cursor) && m_pending->From <= m_steps.size() && now == StateAt(m_pending->From)) {
        // The change never took the file's name.
        if (m_pending->NewStep)
            m_steps.resize(m_pending->From);
        m_cursor = m_pending->From;
    }
    m_pending.reset();
    if (m_steps.empty() || now == StateAt(m_cursor))
        return true;
    // The file is at another of its states: a change that never went back
    // into its disc image, or a backup put back by hand. It is taken to be
    // there, the nearest such place first.
    for (size_t d = 1; d <= m_steps.size(); ++d) {
        // Nearer positions are tried first, below then above: cursor 2 with five steps tries 1, 3,
        // 0, 4, 5. Once d passes the cursor, position 0 is simply tried again.
        for (const size_t k : {m_cursor - std::min(d, m_cursor), m_cursor + d}) {
            if (k <= m_steps.size() && now == StateAt(k)) {
                m_cursor = k;
                return true;
            }
        }
    }
    // The file is at none of the listed states; Record then sets the history aside and starts a
    // new one.
    return false;
}

void HistoryJournal::MakeFolder()
{
    // Only the user may read what the game files held.
    for (const fs::path& folder :
        {fs::path(m_settings.Folder).parent_path(), fs::path(m_settings.Folder), fs::path(m_folder)}) {
        std::error_code ec;
        // Only folders created here are set to owner-only; folders that already exist keep their
        // permissions.
        if (fs::create_directories(folder, ec))
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (!fs::is_directory(folder, ec))
            throw CannotCreateFile(folder.string(), ec ? ec.value() : ENOTDIR);
    }
}

void HistoryJournal::SetAside()
{
    // Another file now has the name, or the file was changed elsewhere: its
    // old history is kept beside, out of the way.
    std::error_code ec;
    // The old folder moves to "<folder>-<16 hex digits of the first state>-<seconds>". A failed
    // rename is an error only if the folder is still there.
    const std::string aside
        = m_folder + "-" + (m_first ? HexOf(*m_first).substr(0, 16) : "unknown") + "-" + std::to_string(Now());
    fs::rename(m_folder, aside, ec);
    if (ec && fs::exists(m_folder))
        throw StreamWriteError(m_folder, ec.message());
    m_steps.clear();
    m_cursor = 0;
    m_pending.reset();
    m_stamp.reset();
    m_first.reset();
}

void HistoryJournal::WriteIndex()
{
    json steps = json::array();
    for (const HistoryStepInfo& s : m_steps)
        steps.push_back({{"number", s.Number}, {"time", s.Time}, {"command", s.Command}, {"changed", s.Changed},
            {"before", HexOf(s.Before)}, {"after", HexOf(s.After)}, {"oldSize", s.OldSize}, {"newSize", s.NewSize},
            {"stored", s.Stored}, {"file", s.File}});
    json j = {{"format", kFormat}, {"name", m_name}, {"nameBytes", HexOfText(m_name)},
        {"first", m_first ? json(HexOf(*m_first)) : json(nullptr)}, {"cursor", m_cursor}, {"steps", steps}};
    j["pending"] = m_pending ? json{{"newStep", m_pending->NewStep}, {"from", m_pending->From}} : json(nullptr);
    j["stamp"] = m_stamp ? json{{"device", m_stamp->Device}, {"inode", m_stamp->Inode}, {"size", m_stamp->Size},
                     {"modified", m_stamp->Modified}, {"changed", m_stamp->Changed}, {"hash", HexOf(m_stampHash)}}
                         : json(nullptr);
    // Bytes that are not UTF-8 read as U+FFFD; what matters is kept exactly elsewhere.
    const std::string text = j.dump(1, ' ', false, json::error_handler_t::replace);
    MakeFolder();
    // MakeFolder comes first because SetAside may have moved the folder away.
    WriteFileSafely((fs::path(m_folder) / kIndex).string(),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), OwnRecord());
}

HistoryJournal::Draft HistoryJournal::DraftStep(const RewriteReport& report, std::optional<Sha256> after) const
{
    Draft draft;
    const auto stamp = StampOf(report.OldPath);
    // Before comes from the stored hash when the old file's stamp is unchanged and nothing is
    // pending; otherwise the old file is read. After comes from the hash taken while writing when
    // one is given.
    draft.Before = m_stamp && !m_pending && stamp && *stamp == *m_stamp ? m_stampHash : HashFile(report.OldPath);
    draft.After = after ? *after : HashFile(report.TemporaryPath);
    const StepPayload step
        = GatherStep(report.OldPath, report.TemporaryPath, report.Carried, draft.Before, draft.After);
    draft.OldSize = step.OldSize;
    draft.NewSize = step.NewSize;
    draft.Step = EncodeStep(step);
    draft.Entries = report.Entries;
    return draft;
}

void HistoryJournal::Refuse(const std::exception& e) const
{
    throw Error("The change was not made, because its step could not be added to the history of \"" + m_name + "\" in "
        + m_settings.Folder + ": " + e.what()
        + ". Make room in that folder or let it be written, or set another one (XDG_STATE_HOME), then try again.");
}

void HistoryJournal::Record(const Draft& draft, const std::string& command)
{
    // Record takes the lock itself; the copy in `kept` lets every change below be undone if any
    // step of it fails.
    LockForChange();
    const HistoryJournal kept = *this;
    std::string written;
    try {
        // A file at no listed state starts a new history, with this change's Before as its first
        // state.
        if (!Settle(draft.Before))
            SetAside();
        if (!m_first)
            m_first = draft.Before;

        HistoryStepInfo step;
        // Numbering continues from the step at the cursor: steps 4 to 7 with cursor 2 give number
        // 6. At cursor 0 the first step's number is reused, as every listed step will be cut; an
        // empty history starts at 1.
        step.Number = m_cursor > 0 ? m_steps[m_cursor - 1].Number + 1 : (m_steps.empty() ? 1 : m_steps[0].Number);
        step.Time = Now();
        step.Changed = ChangedText(draft.Entries);
        step.Command = command + ", " + step.Changed;
        step.Before = draft.Before;
        step.After = draft.After;
        step.OldSize = draft.OldSize;
        step.NewSize = draft.NewSize;
        step.Stored = draft.Step.size();
        // A name of its own: a step dropped from the index may still lie under its number.
        step.File = std::to_string(step.Number) + "-"
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".step";
        MakeFolder();
        written = (fs::path(m_folder) / step.File).string();
        WriteFileSafely(written, draft.Step, OwnRecord());

        const size_t from = m_cursor;
        // Steps after the cursor, the ones redo would reach, are dropped before the new step is
        // added.
        m_steps.resize(m_cursor);
        m_steps.push_back(std::move(step));
        m_cursor = m_steps.size();
        uint64_t total = 0;
        for (const HistoryStepInfo& s : m_steps)
            total += s.Stored;
        size_t dropped = 0;
        // Oldest steps go until the stored total fits the limit, keeping at least one: limit 100
        // with 60, 50, 30 drops the 60 and keeps 80.
        while (total > m_settings.Limit && m_steps.size() - dropped > 1)
            total -= m_steps[dropped++].Stored;
        m_steps.erase(m_steps.begin(), m_steps.begin() + static_cast<std::ptrdiff_t>(dropped));
        m_cursor -= dropped;
        // The newest step is never dropped, so the state before it stays listed.
        m_pending = Pending{true, from - dropped, m_cursor};
        WriteIndex();
    } catch (const std::exception& e) {
        // A step no index names is of no use.
        if (!written.empty()) {
            std::error_code ec;
            fs::remove(written, ec);
        }
        *this = kept;
        Refuse(e);
    }
}

void HistoryJournal::BeginChange()
{
    if (!m_lock) {
        // The fingerprint from before locking must match the one read after; a difference means
        // another command changed the history in between.
        const std::string read = m_read;
        LockForChange();
        if (m_read != read)
            throw Error("The history of \"" + m_name
                + "\" was changed by another command meanwhile; try again. Nothing was written.");
    }
}

void HistoryJournal::BeginMove(size_t position)
{
    BeginChange();
    // A move is pending and adds no step; Settle puts the cursor back to `from` if the file never
    // reaches the target.
    m_pending = Pending{false, m_cursor, position};
    m_cursor = position;
    WriteIndex();
}

void HistoryJournal::Landed(const std::string& path) noexcept
{
    try {
        m_pending.reset();
        // The landed file's stamp is stored together with the hash of its position, so the next
        // HashNow can skip reading it.
        m_stamp = StampOf(path);
        m_stampHash = StateAt(m_cursor);
        WriteIndex();
    } catch (...) {
        // The index still says the change is pending; the file's hash settles it when it is next read.
    }
    // Cleanup and unlocking happen even when the index could not be written.
    RemoveUnlisted();
    m_lock.reset();
}

void HistoryJournal::RemoveUnlisted() noexcept
{
    std::set<std::string> listed;
    for (const HistoryStepInfo& s : m_steps)
        listed.insert(s.File);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(m_folder, ec)) {
        const std::string leaf = item.path().filename().string();
        // Step files the index does not name are removed: dropped steps, cut-off redo steps and
        // files left by a failed Record.
        if (item.path().extension() == ".step" && !listed.count(leaf))
            fs::remove(item.path(), ec);
    }
}

std::shared_ptr<const StepPayload> HistoryJournal::Payload(size_t index) const
{
    const HistoryStepInfo& info = m_steps.at(index);
    const std::string path = (fs::path(m_folder) / info.File).string();
    try {
        auto step = std::make_shared<StepPayload>(DecodeStep(ReadWholeFile(path)));
        // A step file must match its index entry in both hashes and both sizes before it is used.
        if (step->Before != info.Before || step->After != info.After || step->OldSize != info.OldSize
            || step->NewSize != info.NewSize)
            throw Error("it is not the step the index lists");
        return step;
    } catch (const std::exception& e) {
        throw Error("Step " + std::to_string(info.Number) + " of the history of \"" + m_name + "\" (" + path
            + ") cannot be read: " + e.what() + ". Nothing was written.");
    }
}

RewriteObserver RecordHistory(const std::string& name, const std::string& command, const HistorySettings& settings)
{
    // State shared by the four callbacks of one rewrite; the shared_ptr keeps it alive as long as
    // any of them.
    struct Shared {
        std::optional<HistoryJournal> Journal;
        std::string Path;
        std::vector<CarriedRange> Carried;
        // Before the draft, which may still be reading it when the rewrite fails.
        std::unique_ptr<TrailingHash> Writer;
        std::future<HistoryJournal::Draft> Draft;
        std::exception_ptr Failure;
        bool Recorded = false;
    };
    auto shared = std::make_shared<Shared>();
    RewriteObserver observer;
    // The rewrite writes through TrailingHash, so the new file's hash is taken while it is written
    // rather than read again afterwards.
    observer.Through = [shared](FileStream& out) -> Stream& {
        shared->Writer = std::make_unique<TrailingHash>(out);
        return *shared->Writer;
    };
    observer.Written = [shared, name, settings](const RewriteReport& report) {
        try {
            shared->Journal.emplace(name, settings);
        } catch (const HistoryUnreadable&) {
            // Set aside, a history that merely failed to read would be lost
            // to undo; the change is refused once it would take the name.
            shared->Failure = std::current_exception();
            return;
        } catch (const Error&) {
            // A damaged index must not stop the change; it is kept beside for a look.
            const std::string key = HexOf(HashBytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()}));
            const fs::path folder = fs::path(settings.Folder) / key.substr(0, 32);
            std::error_code ec;
            // The damaged folder is moved aside without checking the result; the journal built
            // next starts from whatever folder is left.
            fs::rename(folder, folder.string() + "-damaged-" + std::to_string(Now()), ec);
            shared->Journal.emplace(name, settings);
        }
        shared->Path = report.OldPath;
        // The draft's copy of the report takes its carried ranges from the copy held in Shared,
        // which lives as long as the observer does.
        shared->Carried.assign(report.Carried.begin(), report.Carried.end());
        RewriteReport kept = report;
        kept.Carried = shared->Carried;
        // Hashing the new file costs about what reading it back does: it runs beside the check.
        const HistoryJournal* journal = &*shared->Journal;
        TrailingHash* writer = shared->Writer.get();
        // The task uses raw pointers to the journal and writer. Draft is declared after both, so
        // it is destroyed first, and destroying an unfinished std::async future waits for the
        // task.
        shared->Draft = std::async(std::launch::async, [journal, kept, writer] {
            return journal->DraftStep(kept, writer ? std::optional<Sha256>(writer->Finish()) : std::nullopt);
        });
    };
    observer.Prepare = [shared, command] {
        // A history that could not be read refuses the change here, before the new file takes the
        // name.
        if (shared->Failure) {
            try {
                std::rethrow_exception(shared->Failure);
            } catch (const std::exception& e) {
                throw Error(std::string("The change was not made, because its step could not be added to its history: ")
                    + e.what() + " Nothing was written.");
            }
        }
        HistoryJournal::Draft draft;
        try {
            draft = shared->Draft.get();
        } catch (const std::exception& e) {
            // Refuse always throws, so a failed draft never reaches the lines below.
            shared->Journal->Refuse(e);
        }
        // A rewrite that leaves the file as it was is no step: undo would
        // take back nothing, and after an undo it would drop the redo.
        if (draft.Before == draft.After)
            return;
        shared->Journal->Record(draft, command);
        // Landed acts only after a step was recorded, which also means the lock is held.
        shared->Recorded = true;
    };
    observer.Landed = [shared] {
        if (shared->Recorded)
            shared->Journal->Landed(shared->Path);
    };
    return observer;
}

} // namespace vu2
