// Every PNG a user picks goes through the reader: a damaged or hostile file
// is a clear error, never a read outside a buffer or a huge allocation. What
// it reads, written again and read back, gives the same pixels.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "images/ColourMapping.h"
#include "images/PngFile.h"

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::PngPicture png;
    try {
        png = vu2::DecodePng(std::span<const uint8_t>(data, size), "fuzz.png");
    } catch (const vu2::Error&) {
        return 0;
    }
    const size_t count = static_cast<size_t>(png.Colours.Width) * static_cast<size_t>(png.Colours.Height);
    Check(count > 0 && png.Colours.Pixels.size() == count && png.Alpha.size() == count, "one colour and alpha a pixel");
    // Larger pictures cost the run its speed and show nothing new.
    if (count > 4096)
        return 0;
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
    return 0;
}
