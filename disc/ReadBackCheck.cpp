#include "disc/ReadBackCheck.h"

#include "base/Errors.h"
#include "base/Stream.h"
#include "base/TemporaryFiles.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vu2 {

namespace {

// The library reports on stderr what we report as an error of our own.
void Quiet(cdio_log_level_t, const char*) { }

Error NotAsWritten(const std::string& path, const std::string& why)
{
    return Error("a second reader of the image finds " + why + " for \"" + path + "\"");
}

struct Listed {
    std::string Name;
    uint32_t Sector = 0;
    uint32_t Size = 0;
    bool Directory = false;
};

// A folder's listing as the library gives it, which frees the list.
std::vector<Listed> TakeListing(CdioList_t* list)
{
    std::vector<Listed> out;
    if (!list)
        return out;
    CdioListNode_t* node;
    _CDIO_LIST_FOREACH(node, list)
    {
        const auto* st = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        out.push_back({st->filename, static_cast<uint32_t>(st->lsn), st->size, st->type == iso9660_stat_s::_STAT_DIR});
    }
    iso9660_filelist_free(list);
    return out;
}

// The library's view of an image: folder listings by the names it reports,
// and 2048-byte blocks.
class SecondReader {
public:
    virtual ~SecondReader() = default;
    // nullopt when the library cannot read the folder.
    virtual std::optional<std::vector<Listed>> List(const std::string& folder) = 0;
    virtual bool ReadBlock(uint32_t sector, uint8_t* block) = 0;
};

// A 2048-byte image: every block lies where its number says.
class CookedReader : public SecondReader {
public:
    explicit CookedReader(const std::string& file)
        : m_iso(iso9660_open(file.c_str()))
    {
    }
    ~CookedReader() override
    {
        if (m_iso)
            iso9660_close(m_iso);
    }
    CookedReader(const CookedReader&) = delete;
    CookedReader& operator=(const CookedReader&) = delete;

    bool Opened() const { return m_iso != nullptr; }
    std::optional<std::vector<Listed>> List(const std::string& folder) override
    {
        CdioList_t* list = iso9660_ifs_readdir(m_iso, folder.c_str());
        if (!list)
            return std::nullopt;
        return TakeListing(list);
    }
    bool ReadBlock(uint32_t sector, uint8_t* block) override
    {
        return iso9660_iso_seek_read(m_iso, block, static_cast<lsn_t>(sector), 1) == 2048;
    }

private:
    iso9660_t* m_iso;
};

// A private folder for what the second reader needs beside the image, gone
// with the object and when a signal ends the process. Its troubles are the
// temporary folder's, never the user's files, and are reported so.
class CheckFolder {
public:
    CheckFolder()
    {
        const EndingSignalsHeld held;
        m_folder = NewPrivateFolder();
        m_folderNote = std::make_unique<TemporaryNote>(m_folder, TemporaryNote::Kind::Folder);
    }
    ~CheckFolder()
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    CheckFolder(const CheckFolder&) = delete;
    CheckFolder& operator=(const CheckFolder&) = delete;

    // The path of a file `name` in the folder, removed with it.
    std::string File(const std::string& name)
    {
        std::string path = (fs::path(m_folder) / name).string();
        m_notes.push_back(std::make_unique<TemporaryNote>(path));
        return path;
    }

    // Removes the folder at once and says that the check could not `what`.
    [[noreturn]] void Fail(const std::string& what, const Error& e)
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        throw Error("the check could not " + what + " the temporary folder \""
            + fs::path(m_folder).parent_path().string() + "\" ("
            + (e.SystemCode() ? SystemReason(e.SystemCode()) : std::string(e.what())) + ")");
    }

private:
    std::string m_folder;
    std::unique_ptr<TemporaryNote> m_folderNote;
    std::vector<std::unique_ptr<TemporaryNote>> m_notes;
};

// Raw 2352-byte sectors, through the library's cue sheet driver: it takes a
// `NAME.cue` whose data lies in `NAME.bin` beside it, so both are made in a
// private folder, the `.bin` a symbolic link to the file to check.
class RawReader : public SecondReader {
public:
    RawReader(const std::string& file, int mode)
    {
        const std::string link = m_folder.File("image.bin");
        const std::string sheet = m_folder.File("image.cue");
        try {
#ifndef _WIN32
            if (::symlink(fs::absolute(file).c_str(), link.c_str()) != 0)
                throw CannotCreateFile(link, errno);
#endif
            const std::string text = std::string("FILE \"image.bin\" BINARY\n  TRACK 01 ")
                + (mode == 1 ? "MODE1/2352" : "MODE2/2352") + "\n    INDEX 01 00:00:00\n";
            FileStream out(sheet, FileStream::Mode::CreateNew);
            out.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            out.Close();
        } catch (const Error& e) {
            m_folder.Fail("write its cue sheet in", e);
        }
        m_cdio = cdio_open(sheet.c_str(), DRIVER_BINCUE);
    }
    ~RawReader() override
    {
        if (m_cdio)
            cdio_destroy(m_cdio);
    }
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;

    bool Opened() const
    {
        return m_cdio != nullptr;
    }
    std::optional<std::vector<Listed>> List(const std::string& folder) override
    {
        CdioList_t* list = iso9660_fs_readdir(m_cdio, folder.c_str());
        if (!list)
            return std::nullopt;
        return TakeListing(list);
    }
    bool ReadBlock(uint32_t sector, uint8_t* block) override
    {
        return cdio_read_data_sectors(m_cdio, block, static_cast<lsn_t>(sector), 2048, 1) == DRIVER_OP_SUCCESS;
    }

private:
    CheckFolder m_folder;
    CdIo_t* m_cdio = nullptr;
};

// The library reads a file system from the start of the file it opens: a data
// track that starts later in its file (a sheet's track after a stored pregap
// or another track) is checked from a copy of its own, in a private folder.
class TrackCopy {
public:
    TrackCopy(const std::string& file, const DataTrack& layout)
        : m_path(m_folder.File("track.bin"))
    {
        try {
            FileStream in(file, FileStream::Mode::OpenRead);
            in.Seek(layout.StartByte);
            FileStream out(m_path, FileStream::Mode::CreateNew);
            // A grown track runs past the old layout's end, up to the file's
            // end where no other track follows it.
            const int64_t rest = in.Size() - layout.StartByte;
            out.CopyFrom(in, layout.FollowedBy.empty() ? rest : std::min(layout.Sectors * layout.SectorBytes, rest));
            out.Close();
        } catch (const Error& e) {
            m_folder.Fail("copy the data track into", e);
        }
    }

    const std::string& Path() const { return m_path; }

private:
    CheckFolder m_folder;
    std::string m_path;
};

// A name as the library lists it, compared without case and version.
std::string Plain(std::string name)
{
    if (const size_t semi = name.find(';'); semi != std::string::npos)
        name.resize(semi);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool IsSelfOrParent(const Listed& e)
{
    return e.Name == "." || e.Name == "..";
}

void Check(SecondReader& reader, const WrittenFile& file)
{
    // Down the folders by their places.
    std::string folder = "/";
    for (const uint32_t extent : file.Folders) {
        const auto listing = reader.List(folder);
        if (!listing)
            throw NotAsWritten(file.Path, "no readable folder \"" + folder + "\"");
        const auto it = std::find_if(listing->begin(), listing->end(),
            [&](const Listed& e) { return e.Directory && !IsSelfOrParent(e) && e.Sector == extent; });
        if (it == listing->end())
            throw NotAsWritten(file.Path, "no folder at sector " + std::to_string(extent) + " in \"" + folder + "\"");
        folder += it->Name + "/";
    }
    const auto listing = reader.List(folder);
    if (!listing)
        throw NotAsWritten(file.Path, "no readable folder \"" + folder + "\"");
    const auto found = std::find_if(listing->begin(), listing->end(),
        [&](const Listed& e) { return !e.Directory && e.Sector == file.Sector && e.Size == file.Data.size(); });
    if (found == listing->end()) {
        const std::string leaf = Plain(file.Path.substr(file.Path.rfind('/') + 1));
        const bool named
            = std::any_of(listing->begin(), listing->end(), [&](const Listed& e) { return Plain(e.Name) == leaf; });
        throw NotAsWritten(file.Path, named ? "another size or place listed" : "no file listed");
    }
    uint8_t block[2048];
    for (size_t at = 0; at < file.Data.size(); at += 2048) {
        if (!reader.ReadBlock(static_cast<uint32_t>(file.Sector + at / 2048), block))
            throw NotAsWritten(file.Path, "a sector it cannot read");
        const size_t take = std::min<size_t>(2048, file.Data.size() - at);
        if (std::memcmp(block, file.Data.data() + at, take) != 0)
            throw NotAsWritten(file.Path, "other bytes");
    }
}

} // namespace

void CheckReadBack(const std::string& image, const DataTrack& layout, const WrittenFile& file)
{
    cdio_log_set_handler(Quiet);
    std::optional<TrackCopy> copy;
    if (layout.StartByte != 0)
        copy.emplace(image, layout);
    const std::string& trackFile = copy ? copy->Path() : image;
    if (layout.SectorBytes == 2048) {
        CookedReader reader(trackFile);
        if (!reader.Opened())
            throw NotAsWritten(file.Path, "no file system");
        Check(reader, file);
        return;
    }
    RawReader reader(trackFile, layout.Mode);
    if (!reader.Opened())
        throw NotAsWritten(file.Path, "no file system");
    Check(reader, file);
}

} // namespace vu2
