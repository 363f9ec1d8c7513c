#pragma once
// A file inside a disc image, named `IMAGE:/PATH`, opened like any other
// file: it is copied out of the image into a private working file, which the
// usual readers and writers work on; once a command has changed it, PutBack
// writes it into the image (backup rule on the image, and the warning before
// a file moves to the end of the data track).
#include "archive/EntryReplace.h"
#include "disc/DiscReplace.h"

#include <functional>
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
    // Copies the file out of the image into a new private folder.
    explicit DiscMember(DiscFileName name);
    ~DiscMember();
    DiscMember(const DiscMember&) = delete;
    DiscMember& operator=(const DiscMember&) = delete;

    const DiscFileName& Name() const { return m_name; }
    // The working file, named as the file on the disc (GAME.DAT), so the
    // reader chosen by name is the one the file on the disc would get.
    const std::string& WorkingPath() const { return m_working; }
    // The image's files (the sheet and the track file holding the data
    // track): a command on the working file must not write onto them.
    const FilesInUse& ImageFiles() const { return m_imageFiles; }
    // Whether the working file differs from what was taken out.
    bool Changed() const;

    // Writes the working file into the image when it changed: the backup
    // rule of `backup` on the image file, `confirmMove` asked (with the text
    // to show) before the file moves; nothing is written when it says no.
    // Returns nullopt when there was nothing to write.
    std::optional<DiscReplaceResult> PutBack(
        const BackupOptions& backup, const std::function<bool(const std::string& warning)>& confirmMove);

private:
    DiscFileName m_name;
    std::string m_folder;
    std::string m_working;
    FilesInUse m_imageFiles;
    Bytes m_original;
};

} // namespace vu2
