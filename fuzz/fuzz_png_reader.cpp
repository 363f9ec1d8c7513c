// Every PNG a user picks goes through the reader: a damaged or hostile file
// is a clear error, never a read outside a buffer or a huge allocation. What
// it reads, written again and read back, gives the same pixels. Each input is
// read as it is and again with its chunks' checksums made right, since the
// fuzzer seldom gets a CRC right and the reader stops at a wrong one.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "images/ColourMapping.h"
#include "images/PngFile.h"

#include <array>

using vu2::fuzz::Check;

namespace {

uint32_t Crc32(const uint8_t* p, size_t n)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The same chunks with a right checksum each, as far as the lengths lead.
vu2::Bytes WithRightChecksums(std::span<const uint8_t> png)
{
    vu2::Bytes out(png.begin(), png.end());
    size_t at = 8;
    while (at + 12 <= out.size()) {
        const uint32_t length
            = uint32_t{out[at]} << 24 | uint32_t{out[at + 1]} << 16 | uint32_t{out[at + 2]} << 8 | out[at + 3];
        if (length > out.size() - at - 12)
            break;
        const uint32_t crc = Crc32(out.data() + at + 4, length + 4);
        uint8_t* field = out.data() + at + 8 + length;
        field[0] = static_cast<uint8_t>(crc >> 24);
        field[1] = static_cast<uint8_t>(crc >> 16);
        field[2] = static_cast<uint8_t>(crc >> 8);
        field[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
    return out;
}

void Read(std::span<const uint8_t> bytes)
{
    vu2::PngPicture png;
    try {
        png = vu2::DecodePng(bytes, "fuzz.png");
    } catch (const vu2::Error&) {
        return;
    }
    const size_t count = static_cast<size_t>(png.Colours.Width) * static_cast<size_t>(png.Colours.Height);
    Check(count > 0 && png.Colours.Pixels.size() == count && png.Alpha.size() == count, "one colour and alpha a pixel");
    // Larger pictures cost the run its speed and show nothing new.
    if (count > 4096)
        return;
    const vu2::PngPicture back = vu2::DecodePng(vu2::EncodePng(png.Colours, png.Alpha), "again");
    Check(back.Colours.Pixels == png.Colours.Pixels && back.Alpha == png.Alpha, "written and read back unchanged");

    // Mapped onto a 16-bit picture of its size that shows it already: nothing changes.
    vu2::StoredPicture stored;
    stored.Width = png.Colours.Width;
    stored.Height = png.Colours.Height;
    stored.Values.resize(count);
    for (size_t i = 0; i < count; ++i)
        stored.Values[i] = vu2::NearestWord(png.Colours.Pixels[i]);
    const vu2::PngPicture shown = vu2::ShownPicture(stored, true);
    vu2::StoredPicture again = stored;
    Check(vu2::MapOnto(again, shown, {}).Changed == 0, "a picture's own PNG changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    Read(bytes);
    Read(WithRightChecksums(bytes));
    return 0;
}
