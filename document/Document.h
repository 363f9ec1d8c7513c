#pragma once
// The loaded file: what it is, where it came from (a file of its own or one
// inside a disc image), its catalogue, and every change made to it. Both
// front ends open and change files only through a Document and see the
// catalogue as const; each change is one transaction (Transact): the backup
// rule once, the rewrite with its read-back check before the rename, the
// put-back into the disc image, the file read again, the step recorded.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/DiscMember.h"
#include "document/HistoryJournal.h"
#include "document/LoadedFile.h"
#include "document/PngBatch.h"
#include "document/PngImport.h"
#include "images/TextureBank.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

// Commands that only read open the file read-only and unlocked, so they work
// on read-only media and beside a window that has the file loaded; a command
// that changes it holds it exclusively.
enum class OpenFor { Reading, Writing };

// How a document asks and tells whoever drives it: the window shows dialogs,
// the command line answers from its options and prints.
struct DocumentUser {
    // Asked, with the text to show, before a file inside a disc image moves
    // to the end of the data track; no answer set means yes.
    std::function<bool(const std::string& warning)> ConfirmMove;
    // A remark on what was done beside the command's own work ("wrote
    // /DATA/GAME.DAT back into ...").
    std::function<void(const std::string& text)> Note;
    // The name the user knows the running command by (the window's control,
    // the subcommand); a step of the history is named after it. None: the
    // change's own description.
    std::function<std::string()> CommandName;
    // Where the histories are kept, and how much of each.
    HistorySettings History = DefaultHistorySettings();
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void SetUser(DocumentUser user) { m_user = std::move(user); }

    // Opens `name`, a path or IMAGE:/PATH, and reads it with the reader of
    // `kind` (None: the kind its name selects, FileKindFromName) and the
    // selectors given. A file inside an image is taken out before the loaded
    // file closes, so a damaged image leaves the loaded file as it was; once
    // the old file is closed a failure leaves nothing loaded, as a file read
    // in part must never be written. For a bank, the selection the window
    // makes after loading.
    std::optional<BankSelection> Open(
        const std::string& name, LoadedKind kind, OpenFor mode, int gameIndex, int modeIndex, ScanView& view);
    // Nothing loaded afterwards; a working copy out of a disc image is removed.
    void Close();

    bool Loaded() const { return m_cat.DatFile != nullptr; }
    const Catalogue& Cat() const { return m_cat; }
    LoadedKind Kind() const { return m_cat.Kind; }
    // The file the readers read: the working copy for a file inside an image.
    const std::string& Path() const { return m_cat.DatFileName; }
    // The file as messages name it: the path opened, or IMAGE:/PATH.
    std::string ShownName() const;
    bool ReadOnly() const { return m_cat.ReadOnly; }
    // The file on a disc image the loaded file was taken out of; null otherwise.
    const DiscMember* Disc() const { return m_disc.get(); }
    const std::optional<BankSelection>& Bank() const { return m_bank; }

    // Reads the loaded file again with the selectors given (the window's
    // release may have changed since the file was opened).
    std::optional<BankSelection> Reload(int gameIndex, int modeIndex, ScanView& view);

    // The name the loaded file's history is kept under.
    std::string HistoryName() const;
    // The loaded file's history as kept; nothing is settled or changed.
    HistoryJournal History() const;
    // Undo, redo or restore: the loaded file moved to the position
    // `position` picks from its history (settled against the file; none:
    // it stays), as one transaction. Returns what was done ("Undone:
    // Replace data, entry 9"); empty when it stayed.
    std::string MoveInHistory(const std::function<std::optional<size_t>(const HistoryJournal&)>& position,
        const BackupOptions& backup, ScanView& view);

    // ---- changes: each one transaction; `backup` is the user's rule, which
    // for a file inside an image applies to the image. `view` receives the
    // file as read again, also when a later step of the transaction failed
    // after the rewrite (then it is not empty).

    // Entry `entry`'s new content `given`, brought into the entry's stored
    // form by `rule` (StoredEntryData); returns how it was stored.
    StoredEntry ReplaceEntry(int entry, Bytes given, EncodeRule rule, const BackupOptions& backup, ScanView& view);
    // Music track `track`'s entry, the MP3 bytes as they are.
    void ReplaceMusic(int track, Bytes mp3, const BackupOptions& backup, ScanView& view);
    // "Replace TIM": image `image` and, for a palette number, its palette entry.
    void ReplaceTim(
        std::span<const uint8_t> tim, int image, int32_t palette, const BackupOptions& backup, ScanView& view);
    // A raw picture converted from a BMP: the whole file of a bare .PXL,
    // otherwise the image's entry.
    void ReplaceRawImage(int image, std::span<const uint8_t> raw, const BackupOptions& backup, ScanView& view);
    // An edited PNG mapped onto a picture (PlanPngImport; nothing is written).
    PngImportPlan PlanPng(int image, const ImageChoice& choice, const PngPicture& png, const PngImportRules& rules,
        const std::string& pngName);
    // Writes the plans made by PlanPng; false when none changes anything.
    bool ApplyPngs(const std::vector<PngImportPlan>& plans, const BackupOptions& backup, ScanView& view);
    // The PNGs of an export folder whose pixels changed, in one rewrite.
    BatchImportResult ImportPngs(const std::string& dir, const BatchImportOptions& options, const BackupOptions& backup,
        ScanView& view, const BatchProgress& progress = {});
    // Sound effect `k`'s bytes; false when the effect holds them already
    // (nothing written, backup included).
    bool ReplaceSoundEffect(int k, std::span<const uint8_t> data, const BackupOptions& backup, ScanView& view);
    // PlayStation sample `n` (VAG #n): the ADPCM `blocks` into its bank's body
    // and header; false when the sample holds them already.
    bool ReplaceVagSample(int n, std::span<const uint8_t> blocks, const BackupOptions& backup, ScanView& view);

private:
    // The one way a change reaches the file: `rewrite` writes with the
    // backup options to use on the loaded file and returns once the new file
    // is in place, or false when it found nothing to write (then nothing
    // else happens). `command` names the step as the user would; a rewrite
    // that learns what it does only while planning may name it then.
    bool Transact(const std::string& command, const BackupOptions& backup,
        const std::function<bool(const BackupOptions& backup)>& rewrite, ScanView& view);
    EntryRewrite Writer(const BackupOptions& backup);
    // Entries in one rewrite, the whole file of a bare picture; `check` adds
    // what the caller's decoder must see in the new file before it is renamed in.
    void WriteEntries(std::vector<EntryUpdate> updates, const BackupOptions& backup, const CommitCheck& check);
    // A change to a working copy goes into its disc image; where it cannot,
    // the working copy goes back to what the image holds and the error is
    // passed on.
    void PutBack(const BackupOptions& backup);
    // PutBack; where it fails, `view` shows the file as the image holds it.
    void PutBackOrShowImage(const BackupOptions& backup, ScanView& view);
    std::optional<BankSelection> ReadWritten(ScanView& view);

    Catalogue m_cat;
    std::unique_ptr<DiscMember> m_disc;
    std::optional<BankSelection> m_bank;
    std::string m_name;
    DocumentUser m_user;
};

} // namespace vu2
