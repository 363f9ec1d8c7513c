#pragma once
// A file inside a disc image, named `IMAGE:/PATH`, opened like any other
// file: it is copied out of the image into a private working file, which the
// usual readers and writers work on; once a command has changed it, PutBack
// writes it into the image (backup rule on the image, and the warning before
// a file moves to the end of the data track).
#include "archive/EntryReplace.h"
#include "base/FileIdentity.h"
#include "base/TemporaryFiles.h"
#include "catalogue/Catalogue.h"
#include "disc/DiscReplace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vu2 {

struct DiscFileName {
    std::string Image; // the .cue, .iso or .bin
    std::string Path; // "/DATA/GAME.DAT"
};

// Splits `IMAGE:/PATH` when IMAGE ends in .cue, .iso or .bin (any case);
// nullopt for any other name.
std::optional<DiscFileName> SplitDiscFileName(const std::string& name);

// How the name of a file inside an image is shown: "IMAGE:/PATH".
std::string DiscFileCaption(const DiscFileName& name);

class DiscMember {
public:
    // Copies the file out of the image into a new private folder, and holds
    // the image file against other copies of the tool until destroyed.
    explicit DiscMember(DiscFileName name);
    ~DiscMember();
    DiscMember(const DiscMember&) = delete;
    DiscMember& operator=(const DiscMember&) = delete;

    const DiscFileName& Name() const { return m_name; }
    // The working file, named as the file on the disc (GAME.DAT), so the
    // reader chosen by name is the one the file on the disc would get.
    const std::string& WorkingPath() const { return m_working; }
    // The image's files (the sheet and the track file holding the data
    // track): a command on the working file must not write onto them. A
    // write back makes the track file a new file: ask again after PutBack.
    const FilesInUse& ImageFiles() const { return m_imageFiles; }
    // The file a write back rewrites: the track file of a sheet, else the image.
    const std::string& ImageFile() const { return m_imageFile; }
    // Whether the working file may have been written since it was taken out
    // or last put back: a cheap look at its identity, size and time, so it
    // can be asked after every command.
    bool Touched() const;

    // Writes the working file into the image when it changed: the backup
    // rule of `backup` on the image file, `confirmMove` asked (with the text
    // to show) before the file moves; nothing is written when it says no.
    // Returns nullopt when there was nothing to write.
    std::optional<DiscReplaceResult> PutBack(
        const BackupOptions& backup, const std::function<bool(const std::string& warning)>& confirmMove);
    // Puts back into the working file what the image holds, after a change
    // that could not be written into the image (a safe write: on failure the
    // working file is left as it was). Close the working file first.
    void Revert();

private:
    DiscFileName m_name;
    std::string m_folder;
    std::string m_working;
    std::unique_ptr<TemporaryNote> m_folderNote;
    std::unique_ptr<TemporaryNote> m_workingNote;
    FilesInUse m_imageFiles;
    std::string m_imageFile;
    // From the file's taking out to the object's end: another copy of the
    // tool writing into the image meanwhile would be undone by the write back.
    FileHold m_hold;
    Bytes m_original;
    struct Stamp {
        std::optional<FileIdentity> Identity;
        std::uintmax_t Size = 0;
        std::filesystem::file_time_type Time;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    Stamp m_stamp;
    Stamp StampNow() const;
    void NoteImageFiles();
};

// The files of the image `image` whose data track lies in `trackFile`: the
// sheet, and every file it names. No command may write onto any of them.
FilesInUse DiscImageFiles(const std::string& image, const std::string& trackFile);

// ReplaceDiscFile under the backup rule of `backup` on the image file: the
// backup name is checked before anything is written, the backup made once the
// new image has read back as intended, and removed again when the image then
// could not be replaced. `confirmMove` is asked before a file moves.
DiscReplaceResult ReplaceDiscFileBackedUp(const std::string& imagePath, const std::string& path,
    std::span<const uint8_t> data, const BackupOptions& backup,
    const std::function<bool(const std::string& warning)>& confirmMove, const FilesInUse& inUse = {},
    FileHold* hold = nullptr);

// Opens the member's working file as the loaded file, as OpenDatFile does a
// file of its own: read-only when the image may not be written (the change
// could never go back into it), named to the user as `IMAGE:/PATH`, and with
// the image's files kept from being written over.
void OpenDiscMemberFile(Catalogue& cat, const DiscMember& member);

} // namespace vu2
