#include "archive/ArchiveScanner.h"

#include "archive/TableRecord.h"
#include "compression/LZSSFlag.h"

#include <algorithm>
#include <limits>

namespace vu2 {

namespace {

constexpr int kMaxRecords = 99;
constexpr int64_t kDataStart = 2048;

// Decoded lengths of the two self-contained picture layouts: 128x256 16-bit
// units followed by a 256-colour table, or a bare 320x240 picture.
constexpr size_t kPictureWithClut = 66048;
constexpr size_t kPictureBare = 153600;

std::string Dims(unsigned w, unsigned h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// The two releases share the layout but number their kinds differently; the
// classification works on these kinds, each release maps its codes onto them.
enum class EntryKind {
    Unknown,
    Plain,
    TimImage,
    Palette,
    SoundEffects,
    Music,
    CompressData,
    CompressTim,
    CompressPlain
};

struct TypeInfo {
    EntryKind kind = EntryKind::Unknown;
    const char* text = "";
};

// "RIFF" as a little-endian word: wave files stored whole, shown as "SPE".
constexpr uint32_t kRiff = 0x46464952;

TypeInfo PcType(uint32_t code)
{
    switch (code) {
    case 0:
        return {EntryKind::Plain, "Data"};
    case 1:
        return {EntryKind::TimImage, "TIM Image"};
    case 2:
        return {EntryKind::Palette, "Palette"};
    case 3:
        return {EntryKind::SoundEffects, "Sound Effects"};
    case 4:
        return {EntryKind::Music, "BGMusic"};
    case 5:
        return {EntryKind::CompressData, "Compress Data"};
    case 6:
        return {EntryKind::CompressTim, "Compress Tim Image"};
    case 7:
        return {EntryKind::CompressPlain, "Compress Data 2"};
    case kRiff:
        return {EntryKind::Plain, "SPE"};
    default:
        return {};
    }
}

TypeInfo Ps1Type(uint32_t code)
{
    switch (code) {
    case 0:
        return {EntryKind::Plain, "Data"};
    case 1:
        return {EntryKind::TimImage, "TIM Image"};
    case 2:
        return {EntryKind::Palette, "Palette"};
    case 3:
        return {EntryKind::Plain, "VAG Header"};
    case 4:
        return {EntryKind::Plain, "VAG Body"};
    case 5:
        return {EntryKind::Plain, "VAG Config"};
    case 6:
        return {EntryKind::Plain, "UNK"};
    case 7:
        return {EntryKind::CompressData, "Compress Data"};
    case 8:
        return {EntryKind::CompressTim, "Compress Tim Image"};
    default:
        return {};
    }
}

// Content codes in parameter word 2 of a "Compress Data" entry.
struct ContentCodes {
    uint16_t room, raw, picture;
};
constexpr ContentCodes kPcContent{0x005E, 0x0060, 0x006C};
constexpr ContentCodes kPs1Content{0x800E, 0x8010, 0x801C};

class Scan {
public:
    Scan(Stream& file, Platform platform, Catalogue& cat, ScanView& view)
        : m_file(file)
        , m_platform(platform)
        , m_cat(cat)
        , m_view(view)
    {
    }

    void Run()
    {
        ReadTable();
        // Every row exists from here on with its Pointer cell, so a read error
        // in the classification leaves the grid as far as the scan had come.
        m_view.Rows.assign(static_cast<size_t>(m_cat.DatCount), {});
        AssignPointers();
        for (int i = 1; i <= m_cat.DatCount; ++i)
            Classify(i);
    }

private:
    // Table pass. A file that ends before a terminator, or keeps none in its
    // first 99 records, is not an archive and lists nothing.
    void ReadTable()
    {
        uint8_t table[kMaxRecords * kTableRecordSize];
        m_file.Seek(0);
        const size_t got = m_file.Read(table, sizeof table);
        for (int r = 1; r <= kMaxRecords; ++r) {
            const size_t at = static_cast<size_t>(r - 1) * kTableRecordSize;
            // The terminator's other fields mean nothing, so its type word is enough.
            if (got < at + 4)
                return;
            const uint8_t* rec = table + at;
            if (LoadLE32(rec) == kTableTerminator) {
                m_cat.DatCount = r - 1;
                return;
            }
            if (got < at + kTableRecordFields)
                return;
            const auto n = static_cast<size_t>(r);
            const TableFields f = LoadTableFields(rec);
            m_cat.DatType[n] = f.Type;
            m_cat.DatSize[n] = f.Size;
            m_cat.DatP1[n] = f.Param[0];
            m_cat.DatP2[n] = f.Param[1];
            m_cat.DatP3[n] = f.Param[2];
            m_cat.DatP4[n] = f.Param[3];
            m_cat.DatCompressed[n] = 0;
        }
    }

    void AssignPointers()
    {
        // Sizes come from the file: a damaged table can push the running
        // position past what 32 bits hold. Such pointers stick at the largest
        // value, which lies past the end of any file we can hold, so every read
        // of those entries fails cleanly instead of landing on unrelated bytes.
        int64_t position = kDataStart;
        for (int i = 1; i <= m_cat.DatCount; ++i) {
            const auto n = static_cast<size_t>(i);
            const auto pointer
                = static_cast<uint32_t>(std::min<int64_t>(position, std::numeric_limits<uint32_t>::max()));
            m_cat.DatPointer[n] = pointer;
            Row(i)[2] = HexCell(pointer);
            position = NextSector(position + m_cat.DatSize[n]);
        }
    }

    std::array<std::string, 5>& Row(int i) { return m_view.Rows[static_cast<size_t>(i - 1)]; }

    void Classify(int i)
    {
        const auto n = static_cast<size_t>(i);
        const TypeInfo type = m_platform == Platform::PC ? PcType(m_cat.DatType[n]) : Ps1Type(m_cat.DatType[n]);
        if (type.kind == EntryKind::Unknown)
            return;

        auto& row = Row(i);
        row[0] = std::to_string(i);
        row[1] = type.text;
        row[3] = HexCell(m_cat.DatSize[n]);

        switch (type.kind) {
        case EntryKind::Unknown:
        case EntryKind::Plain:
            break;
        case EntryKind::CompressPlain:
            m_cat.DatCompressed[n] = 1;
            break;
        case EntryKind::TimImage:
        case EntryKind::CompressTim: {
            const bool compressed = type.kind == EntryKind::CompressTim;
            if (compressed)
                m_cat.DatCompressed[n] = 1;
            const size_t img = NewImage(i);
            m_cat.ImageKind[img] = kImageTim;
            m_cat.ImageCompressed[img] = compressed ? 1 : 0;
            m_cat.ImageTiled[img] = 1;
            m_cat.ImageX[img] = m_cat.DatP1[n];
            m_cat.ImageY[img] = m_cat.DatP2[n];
            m_cat.ImageW[img] = m_cat.DatP3[n];
            m_cat.ImageH[img] = m_cat.DatP4[n];
            const std::string dims = Dims(m_cat.ImageW[img], m_cat.ImageH[img]);
            row[4] = dims;
            m_view.ImageLines.push_back((compressed ? "CTIM#" : "TIM#") + std::to_string(img) + "|" + dims);
            break;
        }
        case EntryKind::Palette: {
            const size_t p = ++m_cat.PalCount;
            m_cat.PalEntry[p] = static_cast<uint16_t>(i);
            m_cat.PalX[p] = m_cat.DatP1[n];
            m_cat.PalY[p] = m_cat.DatP2[n];
            m_cat.PalW[p] = m_cat.DatP3[n];
            m_cat.PalH[p] = m_cat.DatP4[n];
            m_cat.PalCluts4[p] = static_cast<uint8_t>(m_cat.PalW[p] >> 4);
            m_cat.PalCluts8[p] = static_cast<uint8_t>(m_cat.PalH[p]);
            const std::string dims = Dims(m_cat.PalW[p], m_cat.PalH[p]);
            row[4] = dims;
            m_view.PaletteLines.push_back("#" + std::to_string(p) + "|" + dims);
            break;
        }
        case EntryKind::SoundEffects:
            m_view.EnableSoundB = true;
            m_view.EnableEffectButtons = true;
            m_cat.SeEntry = i;
            break;
        case EntryKind::Music: {
            m_view.EnableSoundB = true;
            const size_t k = ++m_cat.BgmCount;
            m_cat.BgmEntry[k] = static_cast<uint16_t>(i);
            m_view.MusicLines.push_back("Background Music#" + std::to_string(k));
            break;
        }
        case EntryKind::CompressData:
            m_cat.DatCompressed[n] = 1;
            ClassifyContent(i, row);
            break;
        }
    }

    void ClassifyContent(int i, std::array<std::string, 5>& row)
    {
        const auto n = static_cast<size_t>(i);
        const ContentCodes codes = m_platform == Platform::PC ? kPcContent : kPs1Content;
        const uint16_t content = m_cat.DatP2[n];
        if (content == codes.room) {
            row[4] = "Room Data";
        } else if (content == codes.raw) {
            row[4] = "RAW Image";
            const size_t img = NewImage(i);
            m_cat.ImageCompressed[img] = 1;
            m_cat.ImageKind[img] = kImageRaw;
            m_view.ImageLines.push_back("RAW#" + std::to_string(img) + "|320x240");
        } else if (content == codes.picture) {
            row[4] = "TIM Image";
            // Only the decoded length tells the two layouts apart. The copy is
            // bounded by the file, and the decoder's output by the copy.
            const size_t decoded = LZSSDecode(ReadRange(m_file, m_cat.DatPointer[n], m_cat.DatSize[n])).size();
            const bool withClut = decoded == kPictureWithClut;
            // Any other length is no picture the image page could show; it takes
            // no image number, so list lines and image numbers stay in step.
            if (!withClut && decoded != kPictureBare)
                return;
            const size_t img = NewImage(i);
            m_cat.ImageCompressed[img] = 1;
            m_cat.ImageKind[img] = kImageSelfContained;
            m_cat.ImageTiled[img] = 0;
            m_cat.ImageHasClut[img] = withClut ? 1 : 0;
            m_cat.ImageX[img] = 0;
            m_cat.ImageY[img] = 0;
            m_cat.ImageW[img] = withClut ? 128 : 320;
            m_cat.ImageH[img] = withClut ? 256 : 240;
            m_cat.ImageClutOffset[img] = withClut ? 65536 : 153600;
            m_view.ImageLines.push_back(
                "CTIM#" + std::to_string(img) + "|" + Dims(m_cat.ImageW[img], m_cat.ImageH[img]));
        }
    }

    size_t NewImage(int entry)
    {
        m_view.EnableImageB = true;
        const size_t img = ++m_cat.ImageCount;
        m_cat.ImageEntry[img] = static_cast<uint16_t>(entry);
        return img;
    }

    Stream& m_file;
    Platform m_platform;
    Catalogue& m_cat;
    ScanView& m_view;
};

} // namespace

void ScanArchiveTable(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view)
{
    view = ScanView{};
    file.Seek(0);
    cat.Kind = LoadedKind::Archive;
    cat.ScanGame = gameIndex;
    cat.ScanMode = modeIndex;
    cat.DatCount = 0;
    cat.BgmCount = 0;
    cat.ImageCount = 0;
    cat.PalCount = 0;
    // A scan that runs without the window's clearing first must not decode the
    // previous file's effect bank in this one.
    cat.SeEntry = 0;
    cat.SeCount = 0;

    // Only the second title of the series uses this archive layout.
    if (gameIndex != 1)
        return;
    if (modeIndex != static_cast<int>(Platform::PC) && modeIndex != static_cast<int>(Platform::PS1))
        return;
    Scan(file, static_cast<Platform>(modeIndex), cat, view).Run();
}

} // namespace vu2
