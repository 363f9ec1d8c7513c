/*
 * Reads the ISO 9660 file system of one data track into an IsoVolume. It scans the volume
 * descriptors from sector 16 up to the terminator and puts the first primary root ahead of every
 * other root. A TreeWalker then walks each tree. The primary tree fills Entries with XA and Rock
 * Ridge details, and the other trees fill Aliases with files only. An error in the primary tree
 * ends the read, while an error in a second tree only drops that tree's aliases and is noted in
 * DamagedTree. At the end, names that occur more than once get their version number back in the
 * path.
 */
#include "disc/IsoVolume.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "disc/IsoRecords.h"
#include "disc/SectorCodes.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>

namespace vu2 {

namespace {

constexpr uint32_t kFirstDescriptor = 16;
// These bounds keep damaged images from looping or growing without end: at most 64 descriptor
// sectors, 32 folder levels and 2^20 (1048576) records in each tree.
constexpr int kMaxDescriptors = 64;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxEntries = 1 << 20;

// ReadIsoVolume strips this exact prefix again by building Damaged(""), so the two must stay the
// same text.
Error Damaged(const std::string& why)
{
    return Error("The disc image holds no readable ISO 9660 file system: " + why);
}

// Bytes as UTF-8: valid UTF-8 sequences as they are, every other byte read as Latin-1.
std::string AsUtf8(const uint8_t* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        // The count of continuation bytes comes from the lead byte: 0xC3 gives 1, 0xE2 gives 2,
        // 0xF0 gives 3. The leads 0xC0, 0xC1 and 0xF5 and above give 0, because they only start
        // overlong or out-of-range forms.
        const size_t more = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
        // The test needs the last continuation byte at index i + more to lie inside the buffer.
        // Otherwise the lead byte falls through to Latin-1.
        if (more > 0 && i + more < n) {
            bool valid = true;
            for (size_t k = 1; valid && k <= more; ++k)
                valid = (p[i + k] & 0xC0) == 0x80;
            // No overlong three-byte forms, no surrogates, nothing past U+10FFFF.
            if (valid && more == 2)
                valid = !(b == 0xE0 && p[i + 1] < 0xA0) && !(b == 0xED && p[i + 1] >= 0xA0);
            if (valid && more == 3)
                valid = !(b == 0xF0 && p[i + 1] < 0x90) && !(b == 0xF4 && p[i + 1] >= 0x90);
            if (valid) {
                out.append(reinterpret_cast<const char*>(p + i), more + 1);
                i += more + 1;
                continue;
            }
        }
        // The fallback turns each byte into its Latin-1 code point, so 0xE9 becomes C3 A9 and
        // every byte still yields valid UTF-8.
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
        ++i;
    }
    return out;
}

// A primary name as UTF-8 and its version number (0 when it has none).
std::string NameOf(const uint8_t* name, size_t length, int* version = nullptr)
{
    std::string s = AsUtf8(name, length);
    // Up to five digits after ';' form the version: "GAME.DAT;12" gives "GAME.DAT" and 12. A
    // trailing dot is then dropped, so "README.;1" becomes "README".
    if (const size_t semi = s.find(';'); semi != std::string::npos) {
        if (version) {
            *version = 0;
            for (size_t i = semi + 1; i < s.size() && i < semi + 6 && std::isdigit(static_cast<unsigned char>(s[i]));
                 ++i)
                *version = *version * 10 + (s[i] - '0');
        }
        s.resize(semi);
    }
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// A Joliet name: UCS-2 in big-endian order, as UTF-8, version number dropped.
std::string JolietNameOf(const uint8_t* name, size_t length)
{
    std::string s;
    for (size_t i = 0; i + 1 < length; i += 2) {
        unsigned c = unsigned{name[i]} << 8 | name[i + 1];
        if (c >= 0xD800 && c < 0xE000) {
            // A pair of surrogates is one character; a lone one is none.
            const unsigned low = i + 3 < length ? unsigned{name[i + 2]} << 8 | name[i + 3] : 0;
            if (c < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as
                // four bytes. The extra step over the low unit skips it.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
                s += static_cast<char>(0xF0 | c >> 18);
                s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Unlike NameOf, the version here is dropped without being kept, so Joliet aliases never carry
    // one.
    if (const size_t semi = s.find(';'); semi != std::string::npos)
        s.resize(semi);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// A supplementary descriptor's escape sequences name the Joliet levels.
bool IsJoliet(const uint8_t* descriptor)
{
    const uint8_t* e = descriptor + offsetof(VolumeDescriptorLayout, Escapes);
    return e[0] == '%' && e[1] == '/' && (e[2] == '@' || e[2] == 'C' || e[2] == 'E');
}

// Where sector 16 holds no descriptor, the file may have the other sector
// size than its name says: a hint when the bytes say so.
std::string LayoutHint(TrackReader& track)
{
    // Only the raw file bytes are read. A 2048-byte layout is tested for a raw sync pattern at the
    // track start, and a raw layout is tested for "CD001" where a 2048-byte image would hold it. A
    // read past the end throws, and that only means no hint.
    Stream& file = track.File();
    try {
        if (track.Track().SectorBytes == 2048) {
            if (StartsWithSectorSync(ReadRange(file, track.Track().StartByte, 12)))
                return "; is this a raw 2352-byte image? Such images are named .bin, with a .cue sheet";
        } else {
            const Bytes id = ReadRange(
                file, track.Track().StartByte + kFirstDescriptor * 2048 + offsetof(VolumeDescriptorLayout, Id), 5);
            if (std::memcmp(id.data(), "CD001", 5) == 0)
                return "; is this an image of 2048-byte sectors? Such images are named .iso";
        }
    } catch (const Error&) {
        // Too short for either: no hint.
    }
    return {};
}

// Walks one directory tree. m_visited and m_count belong to a single walker, so each tree has its
// own loop guard and entry limit.
class TreeWalker {
public:
    TreeWalker(TrackReader& track, bool primary, bool joliet, IsoVolume& volume)
        : m_track(track)
        , m_primary(primary)
        , m_joliet(joliet)
        , m_volume(volume)
    {
    }

    // Each folder's records are all read before any subfolder is entered. So a folder's own
    // entries come before those of deeper folders, and the recursion depth equals the nesting.
    void Walk(uint32_t extent, uint32_t size, const std::string& path, int depth)
    {
        if (depth > kMaxDepth)
            throw Damaged("folders nest deeper than " + std::to_string(kMaxDepth));
        // Two folders that share an extent would make a cycle, so the second one is rejected.
        if (!m_visited.insert(extent).second)
            throw Damaged("a folder is listed twice (\"" + path + "\")");
        const uint32_t sectors = SectorsFor(size);
        // The sum is widened to 64 bits so that an extent near 2^32 cannot wrap and pass the test.
        if (uint64_t{extent} + sectors > static_cast<uint64_t>(m_track.Track().Sectors))
            throw Damaged("folder \"" + (path.empty() ? "/" : path) + "\" lies past the end of the track");
        struct Sub {
            uint32_t Extent, Size;
            std::string Path;
        };
        std::vector<Sub> subs;
        for (uint32_t s = 0; s < sectors; ++s) {
            const Bytes data = m_track.UserData(extent + s);
            // The last sector may be partly used: a size of 3000 gives an end of 2048 in sector 0
            // and 952 in sector 1.
            const size_t end = std::min<size_t>(2048, size - size_t{s} * 2048);
            size_t at = 0;
            while (at < end) {
                const uint8_t length = data[at];
                if (length == 0)
                    break; // records never cross a sector; the rest is padding
                if (length < kMinRecordLength || at + length > 2048)
                    throw Damaged("a directory record in \"" + (path.empty() ? "/" : path) + "\" is cut short");
                const uint8_t* r = data.data() + at;
                const uint8_t nameLength = r[offsetof(DirectoryRecordLayout, NameLength)];
                if (kRecordName + nameLength > length)
                    throw Damaged("a name runs past its directory record");
                // A one-byte name of 0 or 1 marks the self and parent records, which are skipped.
                const bool self = nameLength == 1 && (r[kRecordName] == 0 || r[kRecordName] == 1);
                if (!self)
                    Add(r, length, nameLength, path, RecordPlace{extent + s, static_cast<uint32_t>(at)}, subs);
                at += length;
            }
        }
        for (const Sub& sub : subs)
            Walk(sub.Extent, sub.Size, sub.Path, depth + 1);
    }

private:
    template <typename Subs>
    void Add(
        const uint8_t* r, uint8_t length, uint8_t nameLength, const std::string& path, RecordPlace place, Subs& subs)
    {
        // The limit is checked before anything is stored, so an overlong tree throws without
        // growing the vectors further.
        if (++m_count > kMaxEntries)
            throw Damaged("it lists more than " + std::to_string(kMaxEntries) + " files");
        const uint32_t extent = LoadLE32(r + kRecordExtent);
        const uint32_t size = LoadLE32(r + kRecordSize);
        const bool directory = (r[offsetof(DirectoryRecordLayout, Flags)] & kRecordFolder) != 0;
        int version = 0;
        const uint8_t* rawName = r + kRecordName;
        // The root path is "", so children read "/NAME" and grandchildren "/NAME/SUB".
        const std::string name
            = path + "/" + (m_joliet ? JolietNameOf(rawName, nameLength) : NameOf(rawName, nameLength, &version));
        if (directory)
            subs.push_back({extent, size, name});
        // Second trees add only files as aliases. Their folders are still queued above so the walk
        // goes on below them.
        if (!m_primary) {
            if (!directory)
                m_volume.Aliases.push_back({name, size, extent, place});
            return;
        }
        DiscEntry e;
        e.Path = name;
        e.Version = version;
        e.Directory = directory;
        e.Size = size;
        e.Sector = extent;
        e.Record = place;
        // The XA record follows the name, which is padded to an even length.
        size_t use = kRecordName + nameLength + (nameLength % 2 == 0 ? 1 : 0);
        if (use + sizeof(XaRecordLayout) <= length) {
            const uint8_t* xa = r + use;
            if (std::memcmp(xa + offsetof(XaRecordLayout, Signature), "XA", 2) == 0) {
                e.XaAttributes = LoadBE16(xa + offsetof(XaRecordLayout, Attributes));
                if (e.XaAttributes & kXaForm2)
                    e.Form = 2;
                use += sizeof(XaRecordLayout);
            }
        }
        // Rock Ridge entries follow: a child link (CL) makes the record the
        // stand-in of a folder moved away for being too deep.
        for (size_t at = use; at + 4 <= length;) {
            const uint8_t entryLength = r[at + 2];
            if (entryLength < 4 || at + entryLength > length)
                break;
            if (r[at] == 'C' && r[at + 1] == 'L')
                e.Placeholder = !directory;
            at += entryLength;
        }
        m_volume.Entries.push_back(std::move(e));
    }

    TrackReader& m_track;
    bool m_primary;
    bool m_joliet;
    IsoVolume& m_volume;
    std::set<uint32_t> m_visited;
    size_t m_count = 0;
};

} // namespace

IsoVolume ReadIsoVolume(TrackReader& track)
{
    IsoVolume volume;
    struct Root {
        uint32_t Extent, Size;
        bool Primary;
        bool Joliet = false;
    };
    std::vector<Root> roots;
    bool primarySeen = false;
    for (uint32_t s = kFirstDescriptor;; ++s) {
        // A missing terminator within 64 sectors or before the track ends counts as damage.
        if (s >= kFirstDescriptor + kMaxDescriptors || s >= track.Track().Sectors)
            throw Damaged("its volume descriptors have no end");
        const Bytes d = track.UserData(s);
        if (std::memcmp(d.data() + offsetof(VolumeDescriptorLayout, Id), "CD001", 5) != 0)
            throw Damaged("sector " + std::to_string(s) + " is no volume descriptor" + LayoutHint(track));
        const uint8_t type = d[offsetof(VolumeDescriptorLayout, Type)];
        if (type == 255)
            break;
        // Only primary (1) and supplementary (2) descriptors hold a root. Other types are skipped
        // and left out of DescriptorSectors.
        if (type != 1 && type != 2)
            continue;
        if (LoadLE16(d.data() + offsetof(VolumeDescriptorLayout, BlockSize)) != 2048)
            throw Damaged("its logical blocks are not 2048 bytes");
        const uint8_t* root = d.data() + offsetof(VolumeDescriptorLayout, Root);
        if (root[0] < kMinRecordLength)
            throw Damaged("the root folder's record is cut short");
        // Only the first primary descriptor counts as primary. A later type-1 descriptor is walked
        // like a second tree, as a non-Joliet alias source.
        if (type == 1 && !primarySeen) {
            primarySeen = true;
            const uint8_t* spaceSize = d.data() + offsetof(VolumeDescriptorLayout, SpaceSize);
            volume.VolumeSpaceSize = LoadLE32(spaceSize);
            if (volume.VolumeSpaceSize != LoadBE32(spaceSize + 4))
                throw Damaged("the two byte orders of the volume size disagree");
            // Putting this root at the front makes the primary tree the first one walked, so its
            // errors end the read before any other tree is touched.
            roots.insert(roots.begin(), {LoadLE32(root + kRecordExtent), LoadLE32(root + kRecordSize), true});
        } else {
            roots.push_back(
                {LoadLE32(root + kRecordExtent), LoadLE32(root + kRecordSize), false, type == 2 && IsJoliet(d.data())});
        }
        volume.DescriptorSectors.push_back(s);
    }
    if (!primarySeen)
        throw Damaged("there is no primary volume descriptor");
    for (const Root& root : roots) {
        TreeWalker walker(track, root.Primary, root.Joliet, volume);
        if (root.Primary) {
            walker.Walk(root.Extent, root.Size, "", 0);
            continue;
        }
        // A damaged second tree leaves the primary one to read by.
        const size_t aliases = volume.Aliases.size();
        try {
            walker.Walk(root.Extent, root.Size, "", 0);
        } catch (const Error& e) {
            volume.Aliases.resize(aliases);
            std::string why = e.what();
            // rfind(general, 0) == 0 tests for the prefix, so only the specific reason goes inside
            // the parentheses.
            if (const std::string general = Damaged("").what(); why.rfind(general, 0) == 0)
                why.erase(0, general.size());
            // Only the first damaged tree is reported.
            if (volume.DamagedTree.empty())
                volume.DamagedTree
                    = std::string(root.Joliet ? "the Joliet tree" : "the second tree") + " of names (" + why + ")";
        }
    }
    // Several versions of one name are several files: each path says its version.
    std::map<std::string, int> named;
    // Counts include folders, but only files with a nonzero version are renamed: "/A;1" and "/A;2"
    // both read "/A", count 2, and become "/A;1" and "/A;2" again.
    for (const DiscEntry& e : volume.Entries)
        ++named[e.Path];
    for (DiscEntry& e : volume.Entries)
        if (!e.Directory && named[e.Path] > 1 && e.Version != 0)
            // In two steps: GCC 12 at -O3 warns falsely on `+= ";" + ...`, which stops a release build.
            e.Path.append(1, ';').append(std::to_string(e.Version));
    return volume;
}

} // namespace vu2
