/*
 * Builds a raw CD-ROM XA data track with an ISO 9660 file system, and a plain CD audio track.
 * TrackBuilder owns one zeroed buffer of 2352-byte sectors and fills Form 1 or Form 2 sectors in
 * place. DataTrackImage first gives every folder and file its sector numbers, then writes the
 * directory sectors, the path tables, the volume descriptors and the file data into the builder,
 * and finally moves the buffer out. The directory records must be written after the file sectors
 * are known, because each record names its file's first sector.
 */
#include "tools/SampleDisc.h"

#include "base/ByteOrder.h"
#include "disc/IsoRecords.h"
#include "disc/SectorCodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <stdexcept>

namespace samples {

namespace {

constexpr uint8_t kData = 0x08, kEor = 0x01, kEof = 0x80, kForm2 = 0x20, kAudio = 0x04, kRealTime = 0x40;
constexpr uint16_t kXaForm1 = 0x0D55, kXaForm2 = 0x3555, kXaFolder = 0x8D55;

using vu2::DirectoryRecordLayout;
using vu2::StoreBoth16;
using vu2::StoreBoth32;
using vu2::VolumeDescriptorLayout;
using vu2::XaRecordLayout;

// Fills the whole field with spaces, then copies as much of `text` as fits, so a long text is cut
// off at `width` and an empty one leaves only spaces.
void Text(uint8_t* p, size_t width, const std::string& text)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

// One directory record with its XA system use field.
Bytes Record(const std::string& name, uint32_t extent, uint32_t size, bool folder, uint16_t xa)
{
    const size_t nameLength = name.size();
    // ISO 9660 puts one zero byte after a name of even length, so that the system use field starts
    // at an even offset. "GAME.DAT;1" (10 characters) gets the pad byte, while the one-byte "\0"
    // and "\1" names do not.
    const size_t pad = nameLength % 2 == 0 ? 1 : 0;
    Bytes r(vu2::kRecordName + nameLength + pad + sizeof(XaRecordLayout), 0);
    r[offsetof(DirectoryRecordLayout, Length)] = static_cast<uint8_t>(r.size());
    StoreBoth32(&r[vu2::kRecordExtent], extent);
    StoreBoth32(&r[vu2::kRecordSize], size);
    const uint8_t date[7] = {126, 1, 1, 0, 0, 0, 0};
    std::memcpy(&r[offsetof(DirectoryRecordLayout, Date)], date, 7);
    r[offsetof(DirectoryRecordLayout, Flags)] = folder ? vu2::kRecordFolder : 0;
    StoreBoth16(&r[offsetof(DirectoryRecordLayout, SequenceNumber)], 1);
    r[offsetof(DirectoryRecordLayout, NameLength)] = static_cast<uint8_t>(nameLength);
    std::memcpy(&r[vu2::kRecordName], name.data(), nameLength);
    uint8_t* x = &r[vu2::kRecordName + nameLength + pad];
    // Unlike the both-endian fields above, the XA attribute word is stored big-endian only.
    vu2::StoreBE16(x + offsetof(XaRecordLayout, Attributes), xa);
    std::memcpy(x + offsetof(XaRecordLayout, Signature), "XA", 2);
    return r;
}

// Holds a whole track of raw sectors, sized once at construction and zero-filled, so any byte that
// no call writes stays zero, including a file's last, partly filled sector.
class TrackBuilder {
public:
    explicit TrackBuilder(size_t sectors)
        : m_image(sectors * vu2::kRawSectorBytes, 0)
    {
    }

    void Form1(uint32_t sector, const uint8_t* data, size_t size, uint8_t submode)
    {
        // The subheader has file and channel 0 and the caller's submode; vu2::SealForm1Sector
        // finishes the sector once its data is in place.
        vu2::SealForm1Sector(XaSector(sector, {0, 0, submode, 0}, data, size));
    }

    void Form2(uint32_t sector, const uint8_t* data, size_t size, uint8_t submode)
    {
        // Form 2 sectors carry file 1 and channel 1. Their 2352 bytes split as 24 of header and
        // subheader, 2324 of data and 4 of EDC.
        uint8_t* s = XaSector(sector, {1, 1, submode, 0x01}, data, size);
        // The EDC covers the subheader copies and the data, bytes 16 to 2347 (2332 bytes), and is
        // stored little-endian in the last four bytes.
        vu2::StoreLE32(s + 2348, vu2::SectorEdc({s + 16, 2332}));
    }

    // Moves the buffer out, so the builder should not be used afterwards.
    Bytes Take() { return std::move(m_image); }

private:
    uint8_t* At(uint32_t sector) { return m_image.data() + size_t{sector} * vu2::kRawSectorBytes; }

    // A Mode 2 sector's header, its subheader (stored twice) and its data; the codes are the caller's.
    uint8_t* XaSector(uint32_t sector, const std::array<uint8_t, 4>& sub, const uint8_t* data, size_t size)
    {
        uint8_t* s = At(sector);
        vu2::WriteSectorHeader(s, sector + vu2::kHeaderAddressOffset, 2);
        // The 4-byte subheader goes in twice, at 16 and at 20, and the data starts at 24.
        std::memcpy(s + 16, sub.data(), 4);
        std::memcpy(s + 20, sub.data(), 4);
        // Empty sectors are passed a null pointer, and memcpy must not be handed null even with a
        // size of 0, so the copy is skipped.
        if (size > 0)
            std::memcpy(s + 24, data, size);
        return s;
    }
    Bytes m_image;
};

// Rounds up to whole sectors. 5000 bytes take (5000 + 2047) / 2048 = 3 Form 1 sectors, or (5000 +
// 2323) / 2324 = 3 Form 2 sectors. An empty file gives 0, which the callers raise to 1.
uint32_t SectorsOf(const DiscFile& f)
{
    if (f.Form2)
        return static_cast<uint32_t>((f.Data.size() + 2323) / 2324);
    return static_cast<uint32_t>((f.Data.size() + 2047) / 2048);
}

} // namespace

Bytes DataTrackImage(const std::vector<DiscFile>& files)
{
    // Sectors: 0-15 system area, 16 primary descriptor, 17 terminator, 18 and
    // 19 the path tables, 20 the root, then one sector per folder, then files.
    std::vector<std::string> folders;
    // Folders keep the order of their first appearance among the files, and duplicates are
    // dropped.
    for (const DiscFile& f : files)
        if (!f.Folder.empty() && std::find(folders.begin(), folders.end(), f.Folder) == folders.end())
            folders.push_back(f.Folder);
    const uint32_t rootSector = 20;
    std::map<std::string, uint32_t> folderSector;
    for (size_t i = 0; i < folders.size(); ++i)
        folderSector[folders[i]] = rootSector + 1 + static_cast<uint32_t>(i);
    // With two folders, these sit at 21 and 22, and the first file starts at 23. Every file takes
    // at least one sector, so an empty file still gets its own extent.
    uint32_t next = rootSector + 1 + static_cast<uint32_t>(folders.size());
    std::vector<uint32_t> fileSector;
    for (const DiscFile& f : files) {
        fileSector.push_back(next);
        next += std::max<uint32_t>(1, SectorsOf(f));
    }
    // The last sector number plus one, which is both the buffer's size and the volume space size
    // written into the descriptor.
    const uint32_t total = next;
    TrackBuilder track(total);
    // The system area is sealed as data sectors that carry no bytes.
    for (uint32_t s = 0; s < 16; ++s)
        track.Form1(s, nullptr, 0, kData);

    // Folders: ".", "..", then the entries (sub-folders first for the root).
    auto folderRecords = [&](const std::string& folder, uint32_t self, uint32_t parent) {
        Bytes d;
        auto add = [&d](const Bytes& r) { d.insert(d.end(), r.begin(), r.end()); };
        // The "." and ".." entries use the one-byte names 0 and 1. For the root both point at the
        // root itself.
        add(Record(std::string(1, '\0'), self, 2048, true, kXaFolder));
        add(Record(std::string(1, '\1'), parent, 2048, true, kXaFolder));
        // Only the root lists sub-folders, so the folders are all one level deep.
        if (folder.empty())
            for (const std::string& sub : folders)
                add(Record(sub, folderSector[sub], 2048, true, kXaFolder));
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].Folder != folder)
                continue;
            const uint32_t size
                = files[i].Form2 ? SectorsOf(files[i]) * 2048 : static_cast<uint32_t>(files[i].Data.size());
            add(Record(files[i].Name + ";1", fileSector[i], size, false, files[i].Form2 ? kXaForm2 : kXaForm1));
        }
        if (d.size() > 2048)
            throw std::length_error("sample folders hold one sector of records");
        track.Form1(self, d.data(), d.size(), kData | kEor | kEof);
    };
    folderRecords("", rootSector, rootSector);
    for (const std::string& f : folders)
        folderRecords(f, folderSector[f], rootSector);

    // Path tables, little- and big-endian.
    Bytes little, big;
    auto entry = [&](const std::string& name, uint32_t extent, uint16_t parent) {
        const size_t at = little.size();
        // Each entry has 8 bytes of header and a name padded to an even length. The root's
        // one-byte name therefore takes 10 bytes in all.
        const size_t length = name.size() + name.size() % 2;
        little.resize(at + 8 + length, 0);
        // Both tables grow by the same amounts, so the offset `at`, taken from the little-endian
        // table, serves the big-endian one as well.
        big.resize(at + 8 + length, 0);
        little[at] = big[at] = static_cast<uint8_t>(name.size());
        vu2::StoreLE32(&little[at + 2], extent);
        vu2::StoreBE32(&big[at + 2], extent);
        vu2::StoreLE16(&little[at + 6], parent);
        vu2::StoreBE16(&big[at + 6], parent);
        std::memcpy(&little[at + 8], name.data(), name.size());
        std::memcpy(&big[at + 8], name.data(), name.size());
    };
    // The root is the first entry, which makes it number 1. That is why every entry, the root
    // included, names 1 as its parent.
    entry(std::string(1, '\0'), rootSector, 1);
    for (const std::string& f : folders)
        entry(f, folderSector[f], 1);
    track.Form1(18, little.data(), little.size(), kData | kEor | kEof);
    track.Form1(19, big.data(), big.size(), kData | kEor | kEof);

    VolumeDescriptorLayout pvd{};
    pvd.Type = 1;
    std::memcpy(pvd.Id, "CD001", 5);
    pvd.Version = 1;
    Text(pvd.SystemId, sizeof pvd.SystemId, "PLAYSTATION");
    Text(pvd.VolumeId, sizeof pvd.VolumeId, "VU2VU_SAMPLE");
    StoreBoth32(pvd.SpaceSize, total);
    StoreBoth16(pvd.SetSize, 1);
    StoreBoth16(pvd.SequenceNumber, 1);
    StoreBoth16(pvd.BlockSize, 2048);
    StoreBoth32(pvd.PathTableSize, static_cast<uint32_t>(little.size()));
    vu2::StoreLE32(pvd.PathTableLE, 18);
    vu2::StoreBE32(pvd.PathTableBE, 19);
    const Bytes root = Record(std::string(1, '\0'), rootSector, 2048, true, kXaFolder);
    // Only the first sizeof pvd.Root bytes of the root record are copied, which leaves out its XA
    // field.
    std::memcpy(pvd.Root, root.data(), sizeof pvd.Root);
    pvd.Root[0] = sizeof pvd.Root; // the root's record in the descriptor has no system use field
    Text(pvd.VolumeSetId, sizeof pvd.VolumeSetId, "");
    Text(pvd.PublisherId, sizeof pvd.PublisherId, "VU2VU");
    Text(pvd.PreparerId, sizeof pvd.PreparerId, "VU2VU");
    Text(pvd.ApplicationId, sizeof pvd.ApplicationId, "MAKE-SAMPLES");
    Text(pvd.CopyrightFile, sizeof pvd.CopyrightFile, "");
    Text(pvd.AbstractFile, sizeof pvd.AbstractFile, "");
    Text(pvd.BibliographicFile, sizeof pvd.BibliographicFile, "");
    for (int d = 0; d < 4; ++d)
        std::memcpy(pvd.Dates[d], d < 2 ? "2026010100000000" : "0000000000000000", 16);
    pvd.FileStructureVersion = 1;
    // Puts the CD-XA signature in the descriptor's application-use area, which marks the volume as
    // CD-ROM XA.
    std::memcpy(pvd.ApplicationUse + 141, "CD-XA001", 8);
    // The primary descriptor ends a record but not the file; the terminator in sector 17 carries
    // the end-of-file bit.
    track.Form1(16, reinterpret_cast<const uint8_t*>(&pvd), sizeof pvd, kData | kEor);
    VolumeDescriptorLayout terminator{};
    terminator.Type = 255;
    std::memcpy(terminator.Id, "CD001", 5);
    terminator.Version = 1;
    track.Form1(17, reinterpret_cast<const uint8_t*>(&terminator), sizeof terminator, kData | kEor | kEof);

    for (size_t i = 0; i < files.size(); ++i) {
        const DiscFile& f = files[i];
        const uint32_t count = std::max<uint32_t>(1, SectorsOf(f));
        const size_t chunk = f.Form2 ? 2324 : 2048;
        for (uint32_t s = 0; s < count; ++s) {
            const size_t from = s * chunk;
            // An empty file still gets its one sector, with `take` 0, so nothing is copied.
            const size_t take = from < f.Data.size() ? std::min(chunk, f.Data.size() - from) : 0;
            // Only a file's last sector carries the end-of-record and end-of-file bits. Form 2
            // sectors are marked as real-time audio.
            const uint8_t last = s + 1 == count ? kEor | kEof : 0;
            if (f.Form2)
                track.Form2(fileSector[i] + s, f.Data.data() + from, take, kForm2 | kAudio | kRealTime | last);
            else
                track.Form1(fileSector[i] + s, f.Data.data() + from, take, kData | last);
        }
    }
    return track.Take();
}

Bytes AudioTrackImage(int sectors)
{
    // Each 2352-byte sector holds 588 stereo frames of two 16-bit samples.
    Bytes out(static_cast<size_t>(sectors) * vu2::kRawSectorBytes);
    const size_t frames = out.size() / 4;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        // A 440 Hz sine at 44100 samples per second, with an amplitude of 6000 out of 32767. The
        // same sample goes to the left and right channels, little-endian.
        const auto v = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
        vu2::StoreLE16(&out[4 * i], static_cast<uint16_t>(v));
        vu2::StoreLE16(&out[4 * i + 2], static_cast<uint16_t>(v));
    }
    return out;
}

} // namespace samples
