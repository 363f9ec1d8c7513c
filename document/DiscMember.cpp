#include "document/DiscMember.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "disc/CueSheet.h"
#include "disc/DiscImage.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

namespace {

// The last four characters in lower case: ".cue", ".iso", ".bin" in any case.
std::string LowerExtension(const std::string& name)
{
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

constexpr const char* kFolderPrefix = "vu2vu-disc-p";

#ifndef _WIN32
// Working folders of runs that were killed (SIGKILL leaves them): the folder
// names its process, and one whose process is gone is nobody's any more.
void RemoveAbandonedFolders(const fs::path& base)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const std::string rest = name.substr(std::char_traits<char>::length(kFolderPrefix));
        const size_t dash = rest.find('-');
        long pid = 0;
        try {
            pid = std::stol(rest.substr(0, dash));
        } catch (const std::exception&) {
            continue;
        }
        struct stat st { };
        if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}
#endif

std::string NewPrivateFolder()
{
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::temp_directory_path();
#ifndef _WIN32
    RemoveAbandonedFolders(base);
    const auto pid = static_cast<long>(::getpid());
#else
    const long pid = 0;
#endif
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path folder = base / (kFolderPrefix + std::to_string(pid) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            return folder.string();
        }
    }
    throw Error("Cannot create a working folder in \"" + base.string() + "\"");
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
    DiscImage image(m_name.Image);
    const DiscEntry& entry = image.Find(m_name.Path);
    m_original = image.ReadFile(entry);
    m_imageFile = image.Track().FilePath;
    NoteImageFiles();
    {
        const EndingSignalsHeld held;
        m_folder = NewPrivateFolder();
        m_folderNote = std::make_unique<TemporaryNote>(m_folder, TemporaryNote::Kind::Folder);
    }
    const std::string leaf = entry.Path.substr(entry.Path.rfind('/') + 1);
    m_working = (fs::path(m_folder) / (leaf.empty() ? "FILE" : leaf)).string();
    m_workingNote = std::make_unique<TemporaryNote>(m_working);
    try {
        FileStream out(m_working, FileStream::Mode::CreateNew);
        out.WriteBuffer(m_original);
        out.Close();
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
    std::vector<std::string> files{image, trackFile};
    // Every file a sheet names belongs to the disc (its audio tracks too).
    if (IsCueName(image)) {
        try {
            const Bytes text = ReadWholeFile(image);
            for (const CueTrack& track :
                ParseCueSheet(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())))
                files.push_back((fs::path(image).parent_path() / track.File).string());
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
    if (now == m_original) {
        m_stamp = StampNow();
        return std::nullopt;
    }
    DiscReplaceResult result = ReplaceDiscFileBackedUp(m_name.Image, m_name.Path, now, backup, confirmMove);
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
    const std::function<bool(const std::string& warning)>& confirmMove, const FilesInUse& inUse)
{
    std::optional<BackupStep> step;
    DiscWriteOptions options;
    options.BeforeWrite = [&](const std::string& imageFile) { step.emplace(imageFile, backup, inUse); };
    options.BeforeRename = [&](Stream& image) { step->Make(image); };
    options.AfterRename = [&] { step->Landed(); };
    options.ConfirmMove = confirmMove;
    DiscReplaceResult result = ReplaceDiscFile(imagePath, path, data, options, inUse);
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
