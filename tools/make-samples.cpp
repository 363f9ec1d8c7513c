// make-samples DIR: writes synthetic game files of our own making for trying
// the tool and for the tests. Every byte is generated here; the output is the
// same on every run.
#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"
#include "document/VagSamples.h"
#include "images/TIMVTWork.h"
#include "sound/VabHeader.h"
#include "tools/SampleDisc.h"
#include "tools/SampleFiles.h"
#include "tools/SamplePictures.h"
#include "tools/SampleSound.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using namespace samples;

namespace {

// Copies only the characters, with no terminating zero byte.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Compressed(const Bytes& data)
{
    return vu2::LZSSEncode(data);
}

// Textures are stored in the game's block order, which loses nothing when both
// sizes are multiples of 32 units and rows.
Bytes Tiled(const Bytes& rows, int widthUnits, int height)
{
    if (widthUnits % 32 != 0 || height % 32 != 0)
        throw std::invalid_argument("sample textures need sizes in multiples of 32");
    return vu2::TileBlocks(rows, static_cast<uint16_t>(widthUnits), static_cast<uint16_t>(height));
}

// Keeps the tiled data together with its size in units and rows, which the archive entries need
// for their width and height fields.
struct Texture {
    Bytes Tiled;
    uint16_t W; // 16-bit units: 4 pixels each at 4 bits, 2 at 8 bits, 1 at 16 bits
    uint16_t H;
};

Texture Texture4Bit(int width, int height, std::string_view label)
{
    // A unit holds four 4-bit pixels, so 256 pixels give 64 units and 128 give 32. Since Indices4
    // packs two pixels per byte, a row is units × 2 bytes.
    const int units = width / 4;
    return {Tiled(Indices4(Texture4(width, height, label)), units, height), static_cast<uint16_t>(units),
        static_cast<uint16_t>(height)};
}

Texture Texture8Bit(int width, int height, std::string_view label)
{
    // A unit holds two 8-bit pixels, so 128 pixels give 64 units and 256 give 128.
    const int units = width / 2;
    return {Tiled(Indices8(Texture8(width, height, label)), units, height), static_cast<uint16_t>(units),
        static_cast<uint16_t>(height)};
}

Texture Texture16Bit(int width, int height, std::string_view label)
{
    // At 16 bits each pixel is one unit, so the pixel width doubles as the unit width.
    return {Tiled(Words16(Picture16(width, height, label)), width, height), static_cast<uint16_t>(width),
        static_cast<uint16_t>(height)};
}

ArchiveEntry ImageEntry(uint32_t type, const Texture& t, uint16_t x, std::string tag)
{
    // The row is always 0; only the column x differs between textures.
    return {type, t.Tiled, x, 0, t.W, t.H, std::move(tag)};
}

ArchiveEntry CompressedImageEntry(uint32_t type, const Texture& t, uint16_t x, std::string tag)
{
    // Only the data is compressed; width and height remain those of the unpacked texture.
    return {type, Compressed(t.Tiled), x, 0, t.W, t.H, std::move(tag)};
}

ArchiveEntry PaletteEntry(std::span<const uint32_t> colours, uint16_t w, uint16_t h, uint16_t y, std::string tag)
{
    // Palettes take column 0 and a row y. Both shapes hold 256 colours (16 × 16 and 256 × 1).
    return {pc::Palette, PaletteWords(colours), 0, y, w, h, std::move(tag)};
}

// A raw 320x240 picture: 153600 bytes of colour words.
Bytes RawPicture(std::string_view label)
{
    // The picture is 320 × 240 pixels of two bytes each.
    return Words16(Picture16(320, 240, label));
}

// A self-contained picture with its own colours: 256x256 8-bit pixels, untiled,
// followed by a 256-colour table, 66048 bytes.
Bytes PictureWithColours(std::string_view label)
{
    // 65536 untiled index bytes are followed by 256 colour words (512 bytes), which gives the
    // 66048.
    Bytes data = Indices8(Texture8(256, 256, label));
    const Bytes colours = PaletteWords(RainbowPalette(0.5));
    data.insert(data.end(), colours.begin(), colours.end());
    return data;
}

// Room data as the game might keep it: a short header, then fixed-size records.
Bytes RoomData(uint16_t room)
{
    // An 8-byte header (tag, room number, record count 48) comes first, then 48 records of four
    // words, 392 bytes in all.
    Bytes out = Text("ROOM");
    PutU16(out, room);
    PutU16(out, 48);
    for (uint16_t k = 0; k < 48; ++k) {
        // Records lie on an 8-column grid in steps of 64. For example, k = 10 gives x 128, y 64,
        // number room × 100 + 10, and flag 0 because 10 is not a multiple of 3.
        PutU16(out, static_cast<uint16_t>(k % 8 * 64));
        PutU16(out, static_cast<uint16_t>(k / 8 * 64));
        PutU16(out, static_cast<uint16_t>(room * 100 + k));
        PutU16(out, static_cast<uint16_t>(k % 3 == 0 ? 0x0101 : 0x0000));
    }
    return out;
}

Bytes Filled(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 8));
    return out;
}

// A PlayStation sound bank: its header (a VH, sizes, programs and tones)
// and its body (a VB, the samples one after another).
std::pair<Bytes, Bytes> SoundBankParts()
{
    Bytes body;
    std::vector<uint32_t> sizes;
    // Each size is pushed as its sample is appended, so the header's size list follows the body's
    // layout in order.
    for (const std::vector<int16_t>& pcm : PlayStationSamples()) {
        const Bytes sample = vu2::EncodeVagSample(pcm);
        sizes.push_back(static_cast<uint32_t>(sample.size()));
        body.insert(body.end(), sample.begin(), sample.end());
    }
    return {vu2::NewVabHeader(sizes, 1), body};
}

Bytes PcSample()
{
    const std::vector<uint32_t> ramps = RampPalette16x16();
    const std::vector<uint32_t> rainbow = RainbowPalette(0.0);
    std::vector<Bytes> effects = SoundEffects();
    // Only the beep (0) and the noise burst (2) go into this bank. The rising sweep (3) is stored
    // on its own as the RIFF entry below.
    Bytes bank = EffectBank({effects[0], effects[2]}, true);
    // In CompressData entries the fourth field holds a content code instead of a row. The two ctim
    // entries share one code and differ only in size: 66048 against 153600 bytes. The images sit
    // at columns 640, 704 and 768, each 64 units wide, so none overlap. The entry named "two
    // sectors" is 4096 bytes and the empty entry has no data.
    return Archive({
        {pc::Data, Text("VU2VU sample archive for the PC release. Every byte is synthetic.\n"), 0, 0, 0, 0, "readme"},
        PaletteEntry(ramps, 16, 16, 480, "pal 16x16"),
        ImageEntry(pc::TimImage, Texture4Bit(256, 128, "4BIT PC"), 640, "tex 4bit"),
        PaletteEntry(rainbow, 256, 1, 496, "pal 256x1"),
        ImageEntry(pc::TimImage, Texture8Bit(128, 128, "8BIT PC"), 704, "tex 8bit"),
        CompressedImageEntry(pc::CompressTimImage, Texture8Bit(128, 64, "LZ 8BIT"), 768, "lz tex 8bit"),
        {pc::CompressData, Compressed(RoomData(1)), 0, pc::RoomData, 0, 0, "room 1"},
        {pc::CompressData, Compressed(RawPicture("RAW PC")), 0, pc::RawImage, 0, 0, "raw picture"},
        {pc::CompressData, Compressed(PictureWithColours("CTIM 8BIT PC")), 0, pc::SelfContainedImage, 0, 0,
            "ctim 66048"},
        {pc::CompressData, Compressed(RawPicture("CTIM 16BIT PC")), 0, pc::SelfContainedImage, 0, 0, "ctim 153600"},
        {pc::CompressData, Compressed(Text("Compressed data of a kind the tool shows no picture for.\n")), 0, 0x0042, 0,
            0, "other content"},
        {pc::CompressData2, Compressed(Text("Compress Data 2: LZSS data, no content code. LZSS LZSS LZSS.\n")), 0, 0, 0,
            0, "compress 2"},
        {pc::SoundEffects, bank, 0, 0, 0, 0, "effects"},
        {pc::BGMusic, MusicTrack(0), 0, 0, 0, 0, "music"},
        {pc::Spe, effects[3], 0, 0, 0, 0, "riff"},
        {9, Filled(300, 9), 1, 2, 3, 4, "unknown type"},
        {pc::Data, {}, 0, 0, 0, 0, "empty"},
        {pc::Data, Filled(4096, 1), 0, 0, 0, 0, "two sectors"},
        {pc::Data, Text("end of the PC sample\n"), 0, 0, 0, 0, "last"},
    });
}

Bytes Ps1Sample()
{
    // Header and body come from one call, so the sizes in the header describe this body.
    const auto [vabHeader, vabBody] = SoundBankParts();
    // Palettes and images appear here in the reverse order of the PC sample, and the compressed
    // texture is 4-bit instead of 8-bit.
    return Archive({
        {ps1::Data, Text("VU2VU sample archive for the PlayStation release. Every byte is synthetic.\n"), 0, 0, 0, 0,
            "readme"},
        PaletteEntry(RainbowPalette(0.25), 256, 1, 496, "pal 256x1"),
        ImageEntry(ps1::TimImage, Texture8Bit(128, 128, "8BIT PS1"), 640, "tex 8bit"),
        PaletteEntry(RampPalette16x16(), 16, 16, 480, "pal 16x16"),
        ImageEntry(ps1::TimImage, Texture4Bit(256, 128, "4BIT PS1"), 704, "tex 4bit"),
        {ps1::VagHeader, vabHeader, 0, 0, 0, 0, "vag header"},
        {ps1::VagBody, vabBody, 0, 0, 0, 0, "vag body"},
        {ps1::VagConfig, Filled(32, 5), 0, 0, 0, 0, "vag config"},
        {ps1::Unk, Filled(64, 6), 0, 0, 0, 0, "unk"},
        {ps1::CompressData, Compressed(RoomData(2)), 0, ps1::RoomData, 0, 0, "room 2"},
        {ps1::CompressData, Compressed(RawPicture("RAW PS1")), 0, ps1::RawImage, 0, 0, "raw picture"},
        {ps1::CompressData, Compressed(PictureWithColours("CTIM 8BIT PS1")), 0, ps1::SelfContainedImage, 0, 0,
            "ctim 66048"},
        {ps1::CompressData, Compressed(RawPicture("CTIM 16BIT PS1")), 0, ps1::SelfContainedImage, 0, 0, "ctim 153600"},
        CompressedImageEntry(ps1::CompressTimImage, Texture4Bit(256, 64, "LZ 4BIT"), 768, "lz tex 4bit"),
        {9, Filled(200, 9), 1, 2, 3, 4, "unknown type"},
        {ps1::Data, {}, 0, 0, 0, 0, "empty"},
        {ps1::Data, Filled(2048, 2), 0, 0, 0, 0, "one sector"},
        {ps1::Data, Text("end of the PlayStation sample\n"), 0, 0, 0, 0, "last"},
    });
}

Bytes MusicArchive()
{
    // This bank holds all six effects, against two in the PC sample.
    return Archive({
        {pc::BGMusic, MusicTrack(1), 0, 0, 0, 0, "arpeggio"},
        {pc::BGMusic, MusicTrack(2), 0, 0, 0, 0, "chords"},
        {pc::BGMusic, MusicTrack(3), 0, 0, 0, 0, "melody"},
        {pc::SoundEffects, EffectBank(SoundEffects(), false), 0, 0, 0, 0, "effects"},
    });
}

// Types 1 and 2 mean the same in both releases, so this reads alike with either.
Bytes TextureArchive()
{
    // Columns follow the widths. The 8-bit texture's 128 units run from 512 to 640, the 4-bit
    // texture's 32 units from 640 to 672, and the 16-bit texture's 64 units from 672.
    return Archive({
        PaletteEntry(RainbowPalette(0.6), 256, 1, 496, "pal 256x1"),
        ImageEntry(pc::TimImage, Texture8Bit(256, 128, "TEX 8BIT"), 512, "tex 8bit"),
        PaletteEntry(RampPalette16x16(), 16, 16, 480, "pal 16x16"),
        ImageEntry(pc::TimImage, Texture4Bit(128, 64, "TEX 4"), 640, "tex 4bit"),
        ImageEntry(pc::TimImage, Texture16Bit(64, 64, "16"), 672, "tex 16bit"),
    });
}

// ITEM.DAT: 10240-byte records of a 128x64 8-bit texture (64 units) and its colours.
// FILE.DAT: 14336-byte records of 128x96 pixels.
Bytes Bank(std::string_view name, int records, int height, size_t recordSize)
{
    std::vector<std::pair<Bytes, Bytes>> list;
    for (int r = 1; r <= records; ++r) {
        // Each record gets its own label and a rainbow rotated by r / (records + 1), which runs
        // from 0.2 to 0.8 over the four ITEM records.
        const std::string label = std::string(name) + " " + std::to_string(r);
        // 128 pixels at 8 bits are 64 units, and both heights (64 and 96) pass Tiled's
        // multiple-of-32 check. An ITEM record's pixels and colours use 8192 + 512 of its 10240
        // bytes; a FILE record's use 12288 + 512 of 14336.
        list.emplace_back(Tiled(Indices8(Texture8(128, height, label)), 64, height),
            PaletteWords(RainbowPalette(r / static_cast<double>(records + 1))));
    }
    return TextureBank(list, recordSize);
}

// Written out as README.txt; Text copies it without the closing zero byte.
const char kReadme[] = R"(VU2VU sample files
==================

Synthetic files in the layouts of the game's data, made by make-samples. No
byte comes from the game: the pictures are gradients, grids and letters, the
music and sounds are synthesised tones and noise. Pictures are drawn so that a
wrong decode is obvious (broken grid lines, garbled letters).

PC_SAMPLE.DAT   Archive, PC release (select "PC" in the options). One entry of
                every PC type: data, 4-bit and 8-bit textures with a 16x16 and
                a 256x1 palette, a compressed texture, compressed room data, a
                compressed raw picture, compressed pictures with and without
                their own colours, other compressed data, "Compress Data 2",
                a small sound-effect bank, a short music track, a RIFF entry,
                an entry of unknown type, an empty entry and one of exactly two
                sectors. Open with "Scan .DAT".
PS1_SAMPLE.DAT  Archive, PlayStation release (select "Sony PlayStation 1").
                Every PlayStation type, the same kinds of pictures, and a
                sound bank (header and body) of three samples: a tone, a
                chirp and a noise burst, on the Sound page as "VAG #1" to
                "VAG #3". Open with "Scan .DAT".
MUSIC.DAT       Archive, PC release: three music tracks (MP3) and a sound-
                effect bank of six WAV effects. Open with "Scan .DAT", then
                "Sound Edit".
SAMPLE.TEX      Texture archive (reads the same with either release): 8-bit,
                4-bit and 16-bit textures and two palettes. Open with
                "Open .TEX".
ITEM.DAT        Item texture bank: four 128x64 8-bit textures with their
                palettes. Open with "Open ITEM.DAT".
FILE.DAT        File texture bank: three 128x96 8-bit textures with their
                palettes. Open with "Open FILE.DAT".
PICTURE.PXL     Raw 320x240 picture of 16-bit colours. Open with "Open .PXL".
PS1_SAMPLE.cue  Disc image of the PlayStation release: PS1_SAMPLE.bin holds
                the data track (CD-ROM XA, raw 2352-byte sectors) with
                /SYSTEM.CNF, /DATA/PS1_SAMPLE.DAT, /DATA/SAMPLE.TEX and the
                Form 2 stream /DATA/MOVIE.STR; PS1_SAMPLE_TRACK2.bin holds a
                CD audio track. Open a file on it as
                PS1_SAMPLE.cue:/DATA/PS1_SAMPLE.DAT.

From the command line: vu2vu-cli list PC_SAMPLE.DAT
                       vu2vu-cli list PS1_SAMPLE.DAT --platform ps1
                       vu2vu-cli disc ls PS1_SAMPLE.cue
                       vu2vu-cli list PS1_SAMPLE.cue:/DATA/PS1_SAMPLE.DAT --platform ps1
                       vu2vu-cli vag PS1_SAMPLE.DAT 2 chirp.wav --platform ps1
)";

void Write(const fs::path& dir, const char* name, const Bytes& bytes)
{
    vu2::WriteFileSafely((dir / name).string(), bytes);
    // Prints one line per file once it is written, with the name padded to 15 columns and the size
    // to 8.
    std::printf("%-15s %8zu bytes\n", name, bytes.size());
}

// The PlayStation release's disc: a data track ending its .bin, and an audio
// track in a second .bin, so a file that grows can move to the track's end.
void WriteDisc(const fs::path& dir)
{
    // Eight blocks of 2324 bytes, the user data of a CD-ROM XA Form 2 sector. Each byte mixes its
    // offset with its block number.
    Bytes stream(8 * 2324);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i * 7 + i / 2324);
    // MOVIE.STR is the only file given the extra true flag, matching the Form 2 stream the readme
    // names.
    const std::vector<DiscFile> files = {
        {"", "SYSTEM.CNF", Text("BOOT = cdrom:\\SAMPLE.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n")},
        {"DATA", "PS1_SAMPLE.DAT", Ps1Sample()},
        {"DATA", "SAMPLE.TEX", TextureArchive()},
        {"DATA", "MOVIE.STR", stream, true},
    };
    Write(dir, "PS1_SAMPLE.bin", DataTrackImage(files));
    Write(dir, "PS1_SAMPLE_TRACK2.bin", AudioTrackImage(150));
    // Track 1 is raw 2352-byte Mode 2 sectors. Track 2 is audio with a two-second PREGAP, which a
    // cue sheet supplies as silence rather than storing it in the .bin.
    Write(dir, "PS1_SAMPLE.cue",
        Text("FILE \"PS1_SAMPLE.bin\" BINARY\n"
             "  TRACK 01 MODE2/2352\n"
             "    INDEX 01 00:00:00\n"
             "FILE \"PS1_SAMPLE_TRACK2.bin\" BINARY\n"
             "  TRACK 02 AUDIO\n"
             "    PREGAP 00:02:00\n"
             "    INDEX 01 00:00:00\n"));
}

} // namespace

int main(int argc, char** argv)
{
    // "--help" or "-h" as the only argument prints the usage to stdout and exits 0. Any other
    // argument count prints it to stderr and exits 2.
    if (argc != 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        std::fprintf(argc == 2 ? stdout : stderr,
            "Usage: make-samples DIR\n"
            "Writes synthetic sample game files and a README.txt into DIR.\n");
        return argc == 2 ? 0 : 2;
    }
    try {
        const fs::path dir = argv[1];
        // An existing directory is not an error, so a run can write over an earlier one.
        fs::create_directories(dir);
        // Files are built and written one at a time. A throw anywhere ends the run with code 1 and
        // leaves the files already written in place.
        Write(dir, "PC_SAMPLE.DAT", PcSample());
        Write(dir, "PS1_SAMPLE.DAT", Ps1Sample());
        Write(dir, "MUSIC.DAT", MusicArchive());
        Write(dir, "SAMPLE.TEX", TextureArchive());
        Write(dir, "ITEM.DAT", Bank("ITEM", 4, 64, 10240));
        Write(dir, "FILE.DAT", Bank("FILE", 3, 96, 14336));
        Write(dir, "PICTURE.PXL", RawPicture("PXL PICTURE"));
        // Ps1Sample and TextureArchive are built again here for the disc, giving the same bytes as
        // the loose files.
        WriteDisc(dir);
        Write(dir, "README.txt", Text(kReadme));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-samples: %s\n", e.what());
        return 1;
    }
}
