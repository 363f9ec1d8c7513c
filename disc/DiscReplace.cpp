#include "disc/DiscReplace.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"
#include "disc/IsoRecords.h"
#include "disc/ReadBackCheck.h"
#include "disc/SectorCodes.h"
#include "disc/SectorCopy.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

namespace vu2 {

namespace {

constexpr uint8_t kSubmodeEor = 0x01;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint8_t kSubmodeEof = 0x80;

// The new sectors of the image, by their index in the data track.
class SectorPatches {
public:
    explicit SectorPatches(DiscImage& image)
        : m_reader(image.Reader())
    {
        const DataTrack& t = m_reader.Track();
        if (t.SectorBytes == 2352 && t.Sectors > 16) {
            const int64_t at16 = HeaderAddress(m_reader.Raw(16).data());
            m_addressBase = at16 >= 16 ? at16 - 16 : kHeaderAddressOffset;
        }
    }

    // A sector of file system data to change: its bytes as they are now.
    uint8_t* UserBytes(uint32_t sector)
    {
        auto it = m_sectors.find(sector);
        if (it == m_sectors.end())
            it = m_sectors.emplace(sector, m_reader.Raw(sector)).first;
        return it->second.data() + m_reader.UserOffset();
    }

    // A data sector of a file built anew from `data` (up to 2048 bytes).
    void SetData(uint32_t sector, std::span<const uint8_t> data, const uint8_t* subheader)
    {
        const DataTrack& t = m_reader.Track();
        Bytes raw(static_cast<size_t>(t.SectorBytes), 0);
        const size_t user = static_cast<size_t>(m_reader.UserOffset());
        // A freed sector is all zeros: no data, and memcpy may not be given none.
        if (!data.empty())
            std::memcpy(raw.data() + user, data.data(), data.size());
        if (t.SectorBytes == 2352 && t.Mode == 2) {
            std::memcpy(raw.data() + 16, subheader, 4);
            std::memcpy(raw.data() + 20, subheader, 4);
        }
        m_sectors[sector] = std::move(raw);
    }

    // Sync, header and codes of every sector in the set.
    void Seal()
    {
        const DataTrack& t = m_reader.Track();
        if (t.SectorBytes != 2352)
            return;
        for (auto& [sector, raw] : m_sectors) {
            WriteSectorHeader(raw.data(), static_cast<uint32_t>(m_addressBase + sector), static_cast<uint8_t>(t.Mode));
            if (t.Mode == 1) {
                SealMode1Sector(raw.data());
            } else {
                if (raw[18] & kSubmodeForm2)
                    throw Error("The disc image is damaged: file system sector " + std::to_string(sector)
                        + " is a Form 2 sector");
                SealForm1Sector(raw.data());
            }
        }
    }

    const std::map<uint32_t, Bytes>& Sectors() const { return m_sectors; }

private:
    TrackReader& m_reader;
    int64_t m_addressBase = kHeaderAddressOffset;
    std::map<uint32_t, Bytes> m_sectors;
};

// The subheader each new sector of the file gets: the file's own, taken from
// its sectors in the image; the last sector keeps the end-of-record and
// end-of-file flags of the old last sector, the others carry none.
struct Subheaders {
    uint8_t Middle[4] = {0, 0, 0x08, 0};
    uint8_t Last[4] = {0, 0, 0x08 | kSubmodeEor | kSubmodeEof, 0};
};

Subheaders SubheadersOf(TrackReader& reader, const DiscEntry& entry, uint32_t oldSectors)
{
    Subheaders s;
    if (reader.Track().SectorBytes != 2352 || reader.Track().Mode != 2 || oldSectors == 0)
        return s;
    const Bytes first = reader.Raw(entry.Sector);
    const Bytes last = reader.Raw(entry.Sector + oldSectors - 1);
    std::memcpy(s.Middle, first.data() + 16, 4);
    s.Middle[2] = static_cast<uint8_t>(s.Middle[2] & ~(kSubmodeEor | kSubmodeEof));
    std::memcpy(s.Last, last.data() + 16, 4);
    return s;
}

void CheckForm1Sectors(TrackReader& reader, const DiscEntry& entry, uint32_t count)
{
    if (reader.Track().SectorBytes != 2352 || reader.Track().Mode != 2)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (reader.Raw(entry.Sector + i)[18] & kSubmodeForm2)
            throw Error("\"" + entry.Path
                + "\" has Form 2 sectors (streamed audio or video), which are never "
                  "rewritten. Nothing was written.");
}

// A number of the file system the replace changes, which ISO 9660 stores in
// both byte orders: most readers look at one half only.
struct NumberField {
    uint32_t Sector = 0;
    uint32_t Offset = 0; // in the sector's user data
    uint32_t Value = 0;
    std::string What;
};

void CheckNumbers(const std::string& imageFile, const std::string& shownAs, const DataTrack& track,
    const std::vector<NumberField>& fields)
{
    std::unique_ptr<FileStream> file;
    try {
        file = std::make_unique<FileStream>(imageFile, FileStream::Mode::OpenRead);
    } catch (const Error& e) {
        // The new file has the user's name to the user.
        throw e.SystemCode() != 0 ? CannotOpenFile(shownAs, e.SystemCode()) : e;
    }
    TrackReader reader(*file, track);
    for (const NumberField& f : fields) {
        const Bytes user = reader.UserData(f.Sector);
        const uint8_t* p = user.data() + f.Offset;
        const uint32_t big = LoadBE32(p + 4);
        if (LoadLE32(p) != f.Value || big != f.Value)
            throw Error(f.What + " reads " + std::to_string(LoadLE32(p)) + " in little-endian and "
                + std::to_string(big) + " in big-endian order, not " + std::to_string(f.Value));
    }
}

// The first sectors of the folders on the way to `path`, below the root.
std::vector<uint32_t> FolderSectors(const DiscImage& image, const std::string& path)
{
    std::vector<uint32_t> sectors;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        for (const DiscEntry& e : image.Entries())
            if (e.Directory && e.Path == folder) {
                sectors.push_back(e.Sector);
                break;
            }
    }
    return sectors;
}

// Whether the stored sector starts with a data sector's sync bytes.
bool IsDataSector(TrackReader& reader, int64_t sector)
{
    return StartsWithSectorSync(reader.Raw(sector));
}

// Whether a sector after a file is free for the file to grow into: a data
// sector (Form 1) of zeros, as a file that shrank leaves behind. Sectors the
// file system does not list may still be read by a game by their number, so
// anything but zeros is left alone.
bool IsZeroSector(TrackReader& reader, uint32_t sector)
{
    const Bytes raw = reader.Raw(sector);
    const DataTrack& t = reader.Track();
    if (t.SectorBytes == 2352) {
        if (!StartsWithSectorSync(raw))
            return false;
        if (t.Mode == 2 && (raw[18] & kSubmodeForm2))
            return false;
    }
    const auto user = raw.begin() + reader.UserOffset();
    return std::all_of(user, user + 2048, [](uint8_t b) { return b == 0; });
}

// The file's records in the other trees. A Joliet record is the file's own
// when its place and size agree and so does its whole path (hard links and
// empty files share places with other names); where the names differ (a long
// Joliet name beside its short primary one), when the two are the only
// records on the file's place whose whole paths pair with no other.
std::vector<const AliasRecord*> TwinsOf(const IsoVolume& volume, const DiscEntry& entry)
{
    std::vector<const AliasRecord*> samePlace;
    for (const AliasRecord& alias : volume.Aliases)
        if (alias.Sector == entry.Sector && alias.Size == entry.Size)
            samePlace.push_back(&alias);
    std::vector<const AliasRecord*> twins;
    for (const AliasRecord* alias : samePlace)
        if (FoldedIsoPath(alias->Path) == FoldedIsoPath(entry.Path))
            twins.push_back(alias);
    if (!twins.empty() || entry.Size == 0)
        return twins;
    // Names that pair up by their whole paths are each other's; of the rest,
    // one primary record and one other-tree record on the place pair up.
    std::vector<const DiscEntry*> unpaired;
    for (const DiscEntry& e : volume.Entries)
        if (!e.Directory && e.Sector == entry.Sector && e.Size == entry.Size
            && std::none_of(samePlace.begin(), samePlace.end(),
                [&](const AliasRecord* a) { return FoldedIsoPath(a->Path) == FoldedIsoPath(e.Path); }))
            unpaired.push_back(&e);
    std::vector<const AliasRecord*> unpairedAliases;
    for (const AliasRecord* alias : samePlace)
        if (std::none_of(volume.Entries.begin(), volume.Entries.end(), [&](const DiscEntry& e) {
                return !e.Directory && e.Sector == entry.Sector && e.Size == entry.Size
                    && FoldedIsoPath(alias->Path) == FoldedIsoPath(e.Path);
            }))
            unpairedAliases.push_back(alias);
    if (unpaired.size() == 1 && unpaired.front()->Path == entry.Path && unpairedAliases.size() == 1)
        twins.push_back(unpairedAliases.front());
    return twins;
}

bool IsTwinIn(const std::vector<const AliasRecord*>& twins, const AliasRecord& alias)
{
    return std::find(twins.begin(), twins.end(), &alias) != twins.end();
}

std::string SizeText(uint64_t bytes)
{
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::unique_ptr<DiscImage> OpenDiscImageHeld(const std::string& imagePath, FileHold& hold)
{
    // Another copy may rename its rewrite over the name between the open and
    // the hold: the image read must be the file held.
    for (int attempt = 0;; ++attempt) {
        auto image = std::make_unique<DiscImage>(imagePath);
        const FileIdentity file = IdentityOf(dynamic_cast<const FileStream&>(image->File()));
        if (hold.Holds(file))
            return image;
        FileHold next;
        next.Take(image->Track().FilePath);
        if (next.Holds(file)) {
            hold.TakeOver(next);
            return image;
        }
        if (attempt == 8)
            throw Error("\"" + image->Track().FilePath
                + "\" changed each time it was opened; another program is writing it. Nothing was written.");
    }
}

DiscReplaceResult ReplaceDiscFile(const std::string& imagePath, const std::string& path, std::span<const uint8_t> data,
    const DiscWriteOptions& options, const FilesInUse& inUse)
{
    FileHold ownHold;
    FileHold& hold = options.Hold ? *options.Hold : ownHold;
    const std::unique_ptr<DiscImage> opened = OpenDiscImageHeld(imagePath, hold);
    DiscImage& image = *opened;
    const DiscEntry entry = image.Find(path);
    TrackReader& reader = image.Reader();
    const DataTrack& track = image.Track();
    if (entry.Form == 2)
        throw Error("\"" + entry.Path
            + "\" is a Form 2 file (streamed audio or video); its sectors are copied, "
              "never rewritten. Nothing was written.");
    if (!image.Volume().DamagedTree.empty())
        throw Error("The disc image is damaged in " + image.Volume().DamagedTree
            + ". A replace would leave those names behind. Nothing was written.");
    if (entry.Placeholder)
        throw Error("\"" + entry.Path
            + "\" is no file but the stand-in Rock Ridge leaves for a folder nested too deep (the folder lies "
              "under /RR_MOVED); it is never rewritten. Nothing was written.");
    if (data.size() > 0xFFFFFFFFu - 2047)
        throw Error("The new \"" + entry.Path + "\" is too large for a disc. Nothing was written.");

    const uint32_t oldSectors = SectorsFor(entry.Size);
    const uint32_t newSectors = SectorsFor(data.size());
    if (uint64_t{entry.Sector} + oldSectors > static_cast<uint64_t>(track.Sectors))
        throw Error("The disc image is damaged: \"" + entry.Path + "\" lies past the end of the data track");
    const std::vector<const AliasRecord*> twinRecords = TwinsOf(image.Volume(), entry);
    std::vector<RecordPlace> twins;
    for (const AliasRecord* alias : twinRecords)
        twins.push_back(alias->Record);
    // Other names on the file's sectors (a mastering tool's hard links, an
    // empty file's Joliet record, another tree's other name): they keep
    // their bytes, so new content goes to new sectors.
    std::vector<const DiscEntry*> sharing;
    std::string otherNames;
    auto shares = [&](uint32_t sector, uint32_t size) {
        const uint64_t from = sector, to = uint64_t{sector} + SectorsFor(size);
        return size > 0 && from < uint64_t{entry.Sector} + oldSectors && entry.Sector < to;
    };
    auto name = [&otherNames](const std::string& text) { otherNames += (otherNames.empty() ? "" : ", ") + text; };
    for (const DiscEntry& other : image.Entries())
        if (!other.Directory && other.Path != entry.Path && shares(other.Sector, other.Size)) {
            sharing.push_back(&other);
            name("\"" + other.Path + "\"");
        }
    for (const AliasRecord& alias : image.Volume().Aliases)
        if (!IsTwinIn(twinRecords, alias) && shares(alias.Sector, alias.Size)
            && std::none_of(sharing.begin(), sharing.end(),
                [&](const DiscEntry* e) { return IsTwinIn(TwinsOf(image.Volume(), *e), alias); }))
            name("\"" + alias.Path + "\" (Joliet)");
    CheckForm1Sectors(reader, entry, std::min(oldSectors, newSectors));
    const Subheaders subheaders = SubheadersOf(reader, entry, oldSectors);

    DiscReplaceResult result;
    result.ImageFile = track.FilePath;
    result.Sector = entry.Sector;
    const bool shared = !otherNames.empty() && newSectors > 0;
    // Where the file may grow in place: over free sectors after it, up to
    // whatever the file system lists next. A file that shrank left its
    // sectors free, so undoing that fits again where it was.
    const uint64_t volumeEnd = std::min<uint64_t>(image.Volume().VolumeSpaceSize, track.Sectors);
    const uint64_t fileEnd = uint64_t{entry.Sector} + oldSectors;
    uint64_t limit = volumeEnd;
    const auto bound = [&](uint64_t sector) {
        if (sector >= fileEnd && sector < limit)
            limit = sector;
    };
    for (const DiscEntry& other : image.Entries())
        if (other.Directory || other.Size > 0)
            bound(other.Sector);
    for (const AliasRecord& alias : image.Volume().Aliases)
        if (alias.Size > 0)
            bound(alias.Sector);
    for (const uint32_t d : image.Volume().DescriptorSectors)
        bound(d);
    uint64_t room = fileEnd;
    if (!shared)
        while (room < uint64_t{entry.Sector} + newSectors && room < limit
            && IsZeroSector(reader, static_cast<uint32_t>(room)))
            ++room;
    const bool fits = !shared && uint64_t{entry.Sector} + newSectors <= room;
    // The last file of the track grows with the track, where it is.
    const bool growsAtEnd
        = !fits && !shared && room == limit && limit == volumeEnd && volumeEnd == static_cast<uint64_t>(track.Sectors);
    result.Moved = !fits && !growsAtEnd;
    const bool growsTrack = !fits;
    // The target and the backup name are accepted before the user is asked
    // anything: a question whose answer could not be carried out misleads.
    ReplacementFile out(track.FilePath, inUse);
    // The rewrite watches the image from here on; before, the hold keeps
    // other copies of this tool out but not a program that writes in place.
    if (image.OpenedStamp() && ChangeStampOf(track.FilePath) != image.OpenedStamp())
        throw Error("\"" + track.FilePath
            + "\" was changed by another program while it was read; try again once that program has finished. "
              "Nothing was written.");
    if (options.BeforeWrite)
        options.BeforeWrite(out.FinalPath());
    const int64_t fileSize = image.File().Size();
    if (growsTrack) {
        const std::string grows = shared ? "\"" + entry.Path + "\" shares its sectors with " + otherNames
                + ", which must keep their bytes, so its new content would go to new sectors at the end of the "
                  "data track"
                                         : "The new \"" + entry.Path + "\" (" + SizeText(data.size())
                + ") does not fit in the " + std::to_string(room - entry.Sector) + " sectors free at its place, so "
                + (growsAtEnd ? "the data track would grow past its end"
                              : "it would move to the end of the data track");
        const std::string smaller = shared ? " Nothing was written."
                                           : " Nothing was written. A file of at most "
                + SizeText((room - entry.Sector) * 2048) + " fits in its place.";
        if (!track.FollowedBy.empty())
            throw Error(grows + "; but " + track.FollowedBy + " follows the data track in \"" + track.FilePath
                + "\", and the data track cannot grow into it." + smaller);
        if (fileSize != reader.ByteOf(track.Sectors))
            throw Error(grows + "; but \"" + track.FilePath + "\" does not end on a whole sector." + smaller);
        if (image.Volume().VolumeSpaceSize > track.Sectors)
            throw Error(grows + "; but the image is shorter than its file system says ("
                + std::to_string(image.Volume().VolumeSpaceSize) + " sectors)." + smaller);
        // A bare .bin may hold CD audio after the data track, which only a
        // sheet would tell: where the sectors past the file system are no
        // data sectors, the file cannot grow into them.
        const int64_t spaceEnd = image.Volume().VolumeSpaceSize;
        if (static_cast<size_t>(track.SectorBytes) == kRawSectorBytes && spaceEnd < track.Sectors
            && (!IsDataSector(reader, spaceEnd) || !IsDataSector(reader, track.Sectors - 1)))
            throw Error(grows + "; but sectors after the file system's end in \"" + track.FilePath
                + "\" are no data sectors (CD audio, perhaps, which only the image's cue sheet would say); open the "
                  "image by its .cue sheet."
                + smaller);
        if (static_cast<uint64_t>(track.Sectors) + newSectors > 0x7FFFFFFFu)
            throw Error(grows + "; but the disc would be too large." + smaller);
    }
    if (result.Moved) {
        result.Sector = static_cast<uint32_t>(track.Sectors);
        const std::string warning = "\"" + entry.Path + "\" moves from sector " + std::to_string(entry.Sector)
            + " to sector " + std::to_string(result.Sector)
            + " at the end of the data track. A game that finds its files by sector number instead of by name "
              "will not find it there."
            + (shared ? " The file had other names on its sectors (" + otherNames
                        + "); they keep their sectors and bytes."
                      : "");
        if (options.ConfirmMove && !options.ConfirmMove(warning))
            throw Cancelled("Cancelled: \"" + entry.Path + "\" was not moved. Nothing was written.");
    }

    SectorPatches patches(image);
    for (uint32_t i = 0; i < newSectors; ++i) {
        const size_t from = size_t{i} * 2048;
        const size_t take = std::min<size_t>(2048, data.size() - from);
        patches.SetData(
            result.Sector + i, data.subspan(from, take), i + 1 == newSectors ? subheaders.Last : subheaders.Middle);
    }
    // Sectors a file that shrank in place no longer uses become zeros, free
    // for it to grow into again. A file that moved leaves its old sectors as
    // they were, for a game that reads them by number, and so do sectors
    // other names share.
    if (!result.Moved && otherNames.empty())
        for (uint64_t s = uint64_t{entry.Sector} + newSectors; s < fileEnd; ++s)
            patches.SetData(static_cast<uint32_t>(s), {}, subheaders.Middle);
    // Every record naming the file (its Joliet twin as well) gets the new place and size.
    std::vector<NumberField> changed;
    auto set = [&](uint32_t sector, uint32_t offset, uint32_t value, const std::string& what) {
        StoreBoth32(patches.UserBytes(sector) + offset, value);
        changed.push_back({sector, offset, value, what});
    };
    auto updateRecord = [&](const RecordPlace& place) {
        set(place.Sector, place.Offset + kRecordExtent, result.Sector,
            "the place in a record of \"" + entry.Path + "\"");
        set(place.Sector, place.Offset + kRecordSize, static_cast<uint32_t>(data.size()),
            "the size in a record of \"" + entry.Path + "\"");
    };
    updateRecord(entry.Record);
    for (const RecordPlace& twin : twins)
        updateRecord(twin);
    if (growsTrack) {
        const auto volumeSize = static_cast<uint32_t>(result.Sector + newSectors);
        for (const uint32_t d : image.Volume().DescriptorSectors)
            set(d, offsetof(VolumeDescriptorLayout, SpaceSize), volumeSize,
                "the volume size in sector " + std::to_string(d));
    }
    patches.Seal();

    auto& source = dynamic_cast<FileStream&>(image.File());
    FileStream& target = out.Out();
    int64_t copied = 0;
    for (const auto& [sector, raw] : patches.Sectors()) {
        const int64_t at = reader.ByteOf(sector);
        if (const int64_t upTo = std::min(at, fileSize); upTo > copied)
            CopySectors(source, target, copied, upTo - copied);
        target.Seek(at);
        target.WriteBuffer(raw);
        copied = at + static_cast<int64_t>(raw.size());
    }
    const int64_t newSize = std::max(fileSize, copied);
    if (copied < fileSize)
        CopySectors(source, target, copied, fileSize - copied);
    target.SetSize(newSize);
    WrittenFile written{entry.Path, FolderSectors(image, entry.Path), result.Sector, data};
    // The new image is held before it takes the name, so no other copy can
    // open it in between.
    FileHold newHold;
    out.Commit(
        [&](const std::string& temporary) {
            CheckNumbers(temporary, out.FinalPath(), track, changed);
            CheckReadBack(temporary, track, written);
            try {
                newHold.Take(temporary);
            } catch (const Error& e) {
                throw e.SystemCode() != 0 ? CannotOpenFile(out.FinalPath(), e.SystemCode()) : e;
            }
        },
        [&] {
            if (options.BeforeRename)
                options.BeforeRename(image.File());
        },
        [&] {
            // The hold goes with the file under the name, which is the old
            // one again when the backup step had to put it back.
            const auto follow = [&] {
                if (const auto named = IdentityOf(out.FinalPath()); named && newHold.Holds(*named))
                    hold.TakeOver(newHold);
            };
            try {
                if (options.AfterRename)
                    options.AfterRename();
            } catch (...) {
                follow();
                throw;
            }
            follow();
        });
    return result;
}

} // namespace vu2
