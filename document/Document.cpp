/*
 * Holds the loaded file as a catalogue plus, for a name inside a disc image, the DiscMember whose
 * working copy the catalogue reads. Every change goes through Transact: it checks the file may be
 * written, records a history step, runs the rewrite on the working copy, puts a changed copy back
 * into the image and re-reads the written file. Entry, music, picture, sound and sample
 * replacements and history moves are built on that path; a failed put-back reverts and shows the
 * copy, or closes the document.
 */
#include "document/Document.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/EffectReplace.h"
#include "document/FileKinds.h"
#include "document/HistoryMoves.h"
#include "document/LoadedFile.h"
#include "document/VagSamples.h"
#include "images/TimAssembly.h"

#include <utility>

namespace vu2 {

Document::Document() = default;

Document::~Document()
{
    // The catalogue's handle goes before the working copy it holds open.
    m_cat.DatFile.reset();
}

// The member is built before Close, so an image that cannot be opened or read out leaves the
// current document loaded. A filesystem error from exists counts as no such file, and the name is
// then tried as an image path.
std::optional<BankSelection> Document::Open(
    const std::string& name, LoadedKind kind, OpenFor mode, int gameIndex, int modeIndex, ScanView& view)
{
    // "IMAGE:/PATH" names a file inside an image unless a file of that name exists.
    std::optional<DiscFileName> inImage;
    std::error_code ec;
    if (!std::filesystem::exists(name, ec))
        inImage = SplitDiscFileName(name);
    std::unique_ptr<DiscMember> member = inImage ? std::make_unique<DiscMember>(*inImage) : nullptr;
    Close();
    try {
        m_disc = std::move(member);
        m_name = name;
        const std::string file = m_disc ? m_disc->WorkingPath() : name;
        if (mode == OpenFor::Writing) {
            if (m_disc)
                OpenDiscMemberFile(m_cat, *m_disc);
            else
                OpenDatFile(m_cat, file);
        } else {
            // Read-only opening takes a plain read handle and skips OpenDatFile and
            // OpenDiscMemberFile; the image's files and caption are set here instead.
            m_cat.DatFile = std::make_unique<FileStream>(file, FileStream::Mode::OpenRead);
            m_cat.DatFileName = file;
            if (m_disc) {
                m_cat.Containers = m_disc->ImageFiles();
                m_cat.ShownName = DiscFileCaption(m_disc->Name());
            }
        }
        m_cat.FileLoaded = true;
        if (kind == LoadedKind::None)
            kind = FileKindFromName(file).Reader;
        m_bank = ReadLoadedFile(m_cat, kind, gameIndex, modeIndex, view);
        return m_bank;
    } catch (...) {
        // Closing on any failure leaves no half-loaded catalogue and removes the working copy.
        Close();
        throw;
    }
}

void Document::Close()
{
    m_cat.DatFile.reset();
    // Only once closed can a working copy be removed.
    m_disc.reset();
    m_cat = Catalogue();
    m_bank.reset();
    m_name.clear();
}

std::string Document::ShownName() const
{
    if (!Loaded())
        return {};
    return m_cat.ShownName.empty() ? m_name : m_cat.ShownName;
}

std::optional<BankSelection> Document::Reload(int gameIndex, int modeIndex, ScanView& view)
{
    m_bank = ReloadLoadedFile(m_cat, gameIndex, modeIndex, view);
    return m_bank;
}

std::optional<BankSelection> Document::ReadWritten(ScanView& view)
{
    // The view is reset, and the scan game and mode the catalogue last used are kept.
    view = ScanView();
    m_bank = ReloadWrittenFile(m_cat, m_cat.ScanGame, m_cat.ScanMode, view);
    return m_bank;
}

bool Document::Transact(const std::string& command, const BackupOptions& backup,
    const std::function<bool(const BackupOptions& backup)>& rewrite, ScanView& view)
{
    if (!Loaded())
        throw Error("No file is loaded");
    CheckWritable(m_cat);
    BackupOptions onFile = backup;
    // A working copy is thrown away: the image gets the backup when the change goes into it.
    if (m_disc)
        onFile.Bak = false;
    // A name given by CommandName takes the place of the command's own.
    const std::string named = m_user.CommandName ? m_user.CommandName() : std::string();
    onFile.Record = RecordHistory(HistoryName(), named.empty() ? command : named, m_user.History);
    // For a file inside an image the step lands once the image holds the
    // change; a put-back that fails leaves it pending, and the file's hash
    // then drops it.
    std::function<void()> landed;
    if (m_disc)
        landed = std::exchange(onFile.Record.Landed, {});
    // A rewrite that writes nothing returns false: nothing is put back or re-read.
    if (!rewrite(onFile))
        return false;
    // PutBack gets the caller's backup rule with Bak as given, since the image file is what gets
    // backed up.
    PutBackOrShowImage(backup, view);
    if (landed)
        landed();
    ReadWritten(view);
    return true;
}

void Document::PutBackOrShowImage(const BackupOptions& backup, ScanView& view)
{
    try {
        PutBack(backup);
    } catch (...) {
        // The working copy holds what the image holds again: shown as it is
        // (a working copy that could not revert was closed with its document).
        if (m_disc)
            ReadWritten(view);
        throw;
    }
}

void Document::WriteEntries(std::vector<EntryUpdate> updates, const BackupOptions& backup, const CommitCheck& check)
{
    vu2::WriteEntries(m_cat, std::move(updates), backup, check);
}

std::string Document::HistoryName() const
{
    if (!Loaded())
        throw Error("No file is loaded");
    // A disc member's history is named by IMAGE:/PATH rather than the working path, whose private
    // folder is new on every opening, so its steps are found again.
    return vu2::HistoryName(m_disc ? DiscFileCaption(m_disc->Name()) : m_cat.DatFileName);
}

HistoryJournal Document::History() const
{
    return HistoryJournal(HistoryName(), m_user.History);
}

std::string Document::MoveInHistory(const std::function<std::optional<size_t>(const HistoryJournal&)>& position,
    const BackupOptions& backup, ScanView& view)
{
    if (!Loaded())
        throw Error("No file is loaded");
    CheckWritable(m_cat);
    HistoryJournal journal = OpenHistory(m_cat, HistoryName(), m_user.History);
    const std::optional<size_t> to = position(journal);
    // No position means nothing to move to: no write and an empty message.
    if (!to)
        return {};
    BackupOptions onFile = backup;
    onFile.Record = {};
    if (m_disc)
        onFile.Bak = false;
    const std::string said
        = MoveHistory(m_cat, journal, *to, onFile, nullptr, m_disc ? StepLanding::Later : StepLanding::AtRename);
    PutBackOrShowImage(backup, view);
    if (m_disc)
        journal.Landed(m_cat.DatFileName);
    ReadWritten(view);
    return said;
}

void Document::PutBack(const BackupOptions& backup)
{
    // Only a disc member whose working copy looks written is put back; other files need nothing
    // here.
    if (!m_disc || !m_disc->Touched())
        return;
    // The handle shows the file that was renamed away; the working copy is read by name.
    m_cat.DatFile.reset();
    try {
        const auto confirm
            = [this](const std::string& warning) { return !m_user.ConfirmMove || m_user.ConfirmMove(warning); };
        const auto result = m_disc->PutBack(backup, confirm);
        // The rewritten track file is a new file, so the guarded list is taken afresh.
        m_cat.Containers = m_disc->ImageFiles();
        if (result && m_user.Note)
            m_user.Note("wrote " + m_disc->Name().Path + " back into \"" + result->ImageFile + "\"");
    } catch (const std::exception& e) {
        // The working copy is restored to the image's bytes and the first error rethrown; if even
        // that fails, the document closes and one message reports both. Errors not derived from
        // std::exception pass without a revert.
        try {
            m_disc->Revert();
        } catch (const std::exception&) {
            // Nothing may go on showing a change the image does not hold.
            const std::string why = e.what();
            Close();
            throw Error(why + " The file was closed, since it could not be read again as the image holds it.");
        }
        throw;
    }
}

StoredEntry Document::ReplaceEntry(int entry, Bytes given, EncodeRule rule, const BackupOptions& backup, ScanView& view)
{
    if (!Loaded())
        throw Error("No file is loaded");
    // The data is encoded before the transaction starts, so an entry that cannot be encoded fails
    // before any step is recorded.
    StoredEntry stored = StoredEntryData(m_cat, entry, std::move(given), rule);
    const auto e = static_cast<size_t>(entry);
    const int entries = m_cat.EntriesListed();
    const size_t size = stored.Data.size();
    // What the rewrite does not see: the file read whole by its reader, as
    // opening it reads it, still lists every entry, this one as written.
    const CommitCheck readsAsWritten = [&](const std::string& temporary) {
        const Catalogue now = ReadAsLoaded(m_cat, temporary);
        // A bare picture's size is the whole file's, padded to a sector.
        const bool sizeAsWritten = now.Kind == LoadedKind::RawPicture || now.DatSize[e] == size;
        if (now.EntriesListed() != entries || !sizeAsWritten)
            throw Error("it lists " + std::to_string(now.EntriesListed()) + " entries (" + std::to_string(entries)
                + " before), entry " + std::to_string(entry) + " of " + std::to_string(now.DatSize[e]) + " bytes");
    };
    Transact(
        "Replace data, entry " + std::to_string(entry), backup,
        [&](const BackupOptions& b) {
            // P1 to P4 are passed as loaded; only the data changes.
            WriteEntries({{entry, stored.Data, {m_cat.DatP1[e], m_cat.DatP2[e], m_cat.DatP3[e], m_cat.DatP4[e]}}}, b,
                readsAsWritten);
            return true;
        },
        view);
    return stored;
}

void Document::ReplaceMusic(int track, Bytes mp3, const BackupOptions& backup, ScanView& view)
{
    // Tracks count from 1: with BgmCount 12, tracks 0 and 13 are refused, and BgmEntry is indexed
    // by the track number itself.
    if (track < 1 || track > m_cat.BgmCount)
        throw Error("Music track " + std::to_string(track) + " does not exist; the file lists "
            + std::to_string(m_cat.BgmCount) + " tracks");
    const size_t e = m_cat.BgmEntry[static_cast<size_t>(track)];
    Transact(
        "Replace music, track " + std::to_string(track), backup,
        [&](const BackupOptions& b) {
            WriteEntries({{static_cast<int>(e), std::move(mp3),
                             {m_cat.DatP1[e], m_cat.DatP2[e], m_cat.DatP3[e], m_cat.DatP4[e]}}},
                b, {});
            return true;
        },
        view);
}

void Document::ReplaceTim(
    std::span<const uint8_t> tim, int image, int32_t palette, const BackupOptions& backup, ScanView& view)
{
    Transact(
        "Replace TIM, image " + std::to_string(image), backup,
        [&](const BackupOptions& b) {
            vu2::ReplaceTIM(m_cat, tim, image, palette,
                [&](std::vector<EntryUpdate> updates) { WriteEntries(std::move(updates), b, {}); });
            return true;
        },
        view);
}

void Document::ReplaceRawImage(int image, std::span<const uint8_t> raw, const BackupOptions& backup, ScanView& view)
{
    if (!Loaded())
        throw Error("No file is loaded");
    // Updates are built before the transaction, so failures in building them come before anything
    // is recorded or written.
    std::vector<EntryUpdate> updates = RawImageUpdates(m_cat, image, raw);
    Transact(
        "Replace image " + std::to_string(image) + " from BMP", backup,
        [&](const BackupOptions& b) {
            WriteEntries(std::move(updates), b, {});
            return true;
        },
        view);
}

PngImportPlan Document::PlanPng(int image, const ImageChoice& choice, const PngPicture& png,
    const PngImportRules& rules, const std::string& pngName)
{
    if (!Loaded())
        throw Error("No file is loaded");
    return PlanPngImport(m_cat, m_bank, image, choice, png, rules, pngName);
}

// The core functions below plan and check a change and hand the rewrite to
// the writer given, with a check that refers to their own frame: the
// transaction runs around them.
EntryRewrite Document::Writer(const BackupOptions& backup)
{
    // The writer holds backup by reference: it may be used only while the Transact call that gave
    // those options is running.
    return [this, &backup](std::vector<EntryUpdate> updates, const CommitCheck& check) {
        WriteEntries(std::move(updates), backup, check);
    };
}

bool Document::ApplyPngs(const std::vector<PngImportPlan>& plans, const BackupOptions& backup, ScanView& view)
{
    std::string command = "Replace from PNG, image";
    // Only plans with updates are named: plans for images 3 and 5, where 5 has none, give "Replace
    // from PNG, image 3".
    for (const PngImportPlan& plan : plans)
        if (!plan.Updates.empty())
            command += " " + std::to_string(plan.Image);
    return Transact(
        command, backup, [&](const BackupOptions& b) { return ApplyPngImports(m_cat, plans, Writer(b)); }, view);
}

BatchImportResult Document::ImportPngs(const std::string& dir, const BatchImportOptions& options,
    const BackupOptions& backup, ScanView& view, const BatchProgress& progress)
{
    if (!Loaded())
        throw Error("No file is loaded");
    // A dry run gets no writer and no transaction: nothing is written or recorded.
    if (options.DryRun)
        return vu2::ImportPngs(m_cat, m_bank, dir, options, {}, progress);
    BatchImportResult result;
    std::string command;
    Transact(
        command, backup,
        [&](const BackupOptions& b) {
            result = vu2::ImportPngs(m_cat, m_bank, dir, options, Writer(b), progress);
            size_t pictures = 0;
            for (const ImportLine& line : result.Lines)
                pictures += line.State == ImportLine::Status::Imported ? 1 : 0;
            command = "import-pngs, " + std::to_string(pictures) + " pictures";
            // Written false tells Transact nothing was written, skipping the put-back and the
            // re-read.
            return result.Written;
        },
        view);
    return result;
}

bool Document::ReplaceSoundEffect(int k, std::span<const uint8_t> data, const BackupOptions& backup, ScanView& view)
{
    // Returns Transact's answer: false when the replacement wrote nothing.
    return Transact(
        "Replace sound effect " + std::to_string(k), backup,
        [&](const BackupOptions& b) { return vu2::ReplaceSoundEffect(m_cat, k, data, Writer(b)); }, view);
}

bool Document::ReplaceVagSample(int n, std::span<const uint8_t> blocks, const BackupOptions& backup, ScanView& view)
{
    return Transact(
        "Replace VAG #" + std::to_string(n), backup,
        [&](const BackupOptions& b) { return vu2::ReplaceVagSample(m_cat, n, blocks, Writer(b)); }, view);
}

} // namespace vu2
