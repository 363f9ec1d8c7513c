#pragma once
// Writing a changed file back into a disc image. The image is never changed
// in place: the new image is written beside the old one and renamed over it,
// unchanged stretches copied by the kernel. Every sector written carries its
// header, the file's own XA subheader and fresh error codes; Form 2 sectors
// are never rewritten.
#include "base/FileHold.h"
#include "base/FileIdentity.h"
#include "base/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vu2 {

struct DiscWriteOptions {
    // Runs once the target is accepted and before anything is written, with
    // the file about to be replaced as the system resolves it: the place to
    // refuse a backup name that cannot be written.
    std::function<void(const std::string& path)> BeforeWrite;
    // Runs once the new image is complete and has read back as intended, just
    // before it replaces the old one, which is open for reading: the backup.
    std::function<void(Stream& image)> BeforeRename;
    // Runs as soon as the new image has the old one's name; must not throw.
    std::function<void()> AfterRename;
    // Asked before a file moves to the end of the data track, with the
    // warning to show; false cancels the command with nothing written.
    std::function<bool(const std::string& warning)> ConfirmMove;
    // The hold on the image of a caller that keeps it between commands (a
    // file taken out of it): it passes to the new image as that takes the
    // name. Without one, the rewrite holds the image while it runs.
    FileHold* Hold = nullptr;
};

struct DiscReplaceResult {
    bool Moved = false;
    uint32_t Sector = 0; // where the file now starts
    std::string ImageFile; // the file that was rewritten (the .bin of a .cue)
};

class DiscImage;

// Opens the image and holds the file its data track is in, the file a write
// back rewrites: another copy of the tool cannot rewrite it meanwhile. Where
// `hold` already holds that file, it is kept.
std::unique_ptr<DiscImage> OpenDiscImageHeld(const std::string& imagePath, FileHold& hold);

// Makes `data` the content of the file at `path` in the image `imagePath`.
DiscReplaceResult ReplaceDiscFile(const std::string& imagePath, const std::string& path, std::span<const uint8_t> data,
    const DiscWriteOptions& options, const FilesInUse& inUse = {});

} // namespace vu2
