#include "document/DiscMember.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

bool EndsWithImageExtension(const std::string& image)
{
    if (image.size() < 4)
        return false;
    std::string ext = image.substr(image.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cue" || ext == ".iso" || ext == ".bin";
}

std::string NewPrivateFolder()
{
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 32; ++attempt) {
        const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        const fs::path folder
            = base / ("vu2vu-disc-" + std::to_string(tick % 1000000007u) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            return folder.string();
        }
    }
    throw Error("Cannot create a working folder in \"" + base.string() + "\"");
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
    m_folder = NewPrivateFolder();
    const std::string leaf = entry.Path.substr(entry.Path.rfind('/') + 1);
    m_working = (fs::path(m_folder) / (leaf.empty() ? "FILE" : leaf)).string();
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

void DiscMember::NoteImageFiles()
{
    m_imageFiles.clear();
    for (const std::string& file : {m_name.Image, m_imageFile}) {
        const FilesInUse identity = SourceInUse(file);
        m_imageFiles.insert(m_imageFiles.end(), identity.begin(), identity.end());
    }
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
    DiscWriteOptions options;
    options.BeforeWrite = [&backup](Stream& image, const std::string& path) { CheckBak(image, path, backup); };
    options.ConfirmMove = confirmMove;
    DiscReplaceResult result = ReplaceDiscFile(m_name.Image, m_name.Path, now, options);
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

void OpenDiscMemberFile(Catalogue& cat, const DiscMember& member)
{
    OpenDatFile(cat, member.WorkingPath());
    cat.Containers = member.ImageFiles();
    cat.ShownName = DiscFileCaption(member.Name());
    if (MayNotBeWritten(member.ImageFile()))
        cat.ReadOnly = true;
}

} // namespace vu2
