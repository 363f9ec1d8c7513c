/*
 * Maps names of the form IMAGE:/PATH onto files inside disc images, and keeps one such file as a
 * working copy in a private folder. The constructor reads the file out of the image while holding
 * it and writes the copy. Touched compares a stamp of identity, size and time with the last one
 * taken. PutBack writes changed bytes into the image through ReplaceDiscFileBackedUp and lists the
 * image's files afresh, and Revert writes the last image contents back over the copy. The
 * destructor removes the folder.
 */
#include "document/DiscMember.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "disc/CueSheet.h"
#include "disc/DataTrack.h"
#include "disc/DiscImage.h"

#include "base/TemporaryFiles.h"

#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

// The last four characters in lower case: ".cue", ".iso", ".bin" in any case.
std::string LowerExtension(const std::string& name)
{
    // A name under four characters yields an empty extension, which matches none of the image
    // extensions.
    std::string ext = name.size() < 4 ? std::string() : name.substr(name.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool EndsWithImageExtension(const std::string& image)
{
    const std::string ext = LowerExtension(image);
    return ext == ".cue" || ext == ".iso" || ext == ".bin";
}

bool IsCueName(const std::string& image)
{
    return LowerExtension(image) == ".cue";
}

} // namespace

std::optional<DiscFileName> SplitDiscFileName(const std::string& name)
{
    // The last ":/" whose left side is an image name: a folder name may hold ":/" as well.
    for (size_t at = name.rfind(":/"); at != std::string::npos && at > 0; at = name.rfind(":/", at - 1)) {
        const std::string image = name.substr(0, at);
        if (EndsWithImageExtension(image))
            return DiscFileName{image, name.substr(at + 1)};
    }
    return std::nullopt;
}

std::string DiscFileCaption(const DiscFileName& name)
{
    return name.Image + ":" + name.Path;
}

DiscMember::DiscMember(DiscFileName name)
    : m_name(std::move(name))
{
    const std::unique_ptr<DiscImage> opened = OpenDiscImageHeld(m_name.Image, m_hold);
    DiscImage& image = *opened;
    const DiscEntry& entry = image.Find(m_name.Path);
    m_original = image.ReadFile(entry);
    m_imageFile = image.Track().FilePath;
    NoteImageFiles();
    {
        const EndingSignalsHeld held;
        m_folder = NewPrivateFolder();
        m_folderNote = std::make_unique<TemporaryNote>(m_folder, TemporaryNote::Kind::Folder);
    }
    // A path without a slash gives npos, and npos + 1 wraps to 0, taking the whole path; an empty
    // leaf falls back to "FILE".
    std::string leaf = entry.Path.substr(entry.Path.rfind('/') + 1);
    leaf = leaf.substr(0, leaf.find(';')); // GAME.DAT;2 is read as GAME.DAT
    m_working = (fs::path(m_folder) / (leaf.empty() ? "FILE" : leaf)).string();
    m_workingNote = std::make_unique<TemporaryNote>(m_working);
    try {
        FileStream out(m_working, FileStream::Mode::CreateNew);
        out.WriteBuffer(m_original);
        out.Close();
        // Stamped after Close, so Touched compares against the copy as fully written.
        m_stamp = StampNow();
    } catch (...) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        throw;
    }
}

DiscMember::~DiscMember()
{
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

FilesInUse DiscImageFiles(const std::string& image, const std::string& trackFile)
{
    // For a plain .iso or .bin, image and trackFile are the same file, listed twice.
    std::vector<std::string> files{image, trackFile};
    // Every file a sheet names belongs to the disc (its audio tracks too).
    if (IsCueName(image)) {
        try {
            const Bytes text = ReadWholeFile(image);
            for (const CueTrack& track :
                ParseCueSheet(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())))
                files.push_back((fs::path(SheetFolder(image)) / track.File).string());
        } catch (const Error&) {
            // The sheet was read when the image was opened; at worst the data track alone is guarded.
        }
    }
    FilesInUse inUse;
    for (const std::string& file : files) {
        const FilesInUse identity = SourceInUse(file);
        inUse.insert(inUse.end(), identity.begin(), identity.end());
    }
    return inUse;
}

void DiscMember::NoteImageFiles()
{
    m_imageFiles = DiscImageFiles(m_name.Image, m_imageFile);
}

DiscMember::Stamp DiscMember::StampNow() const
{
    Stamp stamp;
    std::error_code ec;
    stamp.Identity = IdentityOf(m_working);
    // Errors are ignored: a missing file gets size -1 and the minimum time, a stamp unlike one
    // taken on the real file, so Touched then reports true.
    stamp.Size = fs::file_size(m_working, ec);
    stamp.Time = fs::last_write_time(m_working, ec);
    return stamp;
}

bool DiscMember::Touched() const
{
    return StampNow() != m_stamp;
}

std::optional<DiscReplaceResult> DiscMember::PutBack(
    const BackupOptions& backup, const std::function<bool(const std::string& warning)>& confirmMove)
{
    const Bytes now = ReadWholeFile(m_working);
    // Same bytes as last put back: the stamp is renewed so Touched stops reporting, and the image
    // is not rewritten.
    if (now == m_original) {
        m_stamp = StampNow();
        return std::nullopt;
    }
    DiscReplaceResult result
        = ReplaceDiscFileBackedUp(m_name.Image, m_name.Path, now, backup, confirmMove, {}, &m_hold);
    // Revert restores these bytes from now on.
    m_original = now;
    m_stamp = StampNow();
    // The rewritten image is a new file under the old name.
    NoteImageFiles();
    return result;
}

void DiscMember::Revert()
{
    // Where even this fails (a full disk), the working copy stays whole as it was.
    WriteFileSafely(m_working, m_original);
    m_stamp = StampNow();
}

DiscReplaceResult ReplaceDiscFileBackedUp(const std::string& imagePath, const std::string& path,
    std::span<const uint8_t> data, const BackupOptions& backup,
    const std::function<bool(const std::string& warning)>& confirmMove, const FilesInUse& inUse, FileHold* hold)
{
    std::optional<BackupStep> step;
    DiscWriteOptions options;
    options.Hold = hold;
    // BeforeWrite must run before BeforeRename, which dereferences step; Keep is reached only when
    // ReplaceDiscFile returns, so it is not called after a thrown failure.
    options.BeforeWrite = [&](const std::string& imageFile) { step.emplace(imageFile, backup, inUse); };
    options.BeforeRename = [&](Stream& image) { step->Make(image); };
    options.AfterRename = [&] { step->Landed(); };
    options.ConfirmMove = confirmMove;
    DiscReplaceResult result = ReplaceDiscFile(imagePath, path, data, options, inUse);
    // step is empty when BeforeWrite was never called.
    if (step)
        step->Keep();
    return result;
}

void OpenDiscMemberFile(Catalogue& cat, const DiscMember& member)
{
    OpenDatFile(cat, member.WorkingPath());
    cat.Containers = member.ImageFiles();
    cat.ShownName = DiscFileCaption(member.Name());
    if (MayNotBeWritten(member.ImageFile()))
        cat.ReadOnly = true;
}

} // namespace vu2
