// A TIM file from anywhere, decoded for the screen with any CLUT row. The ID
// word (bytes 0-3) is never examined, so it doubles as the CLUT row: a real
// TIM keeps its bytes and the fuzzer still reaches every row, negative ones
// included. The decoder must give a picture whose pixel count matches its
// sizes within the limits, or refuse it with an error and leave `out` alone.

#include "FuzzSupport.h"

#include "archive/Errors.h"
#include "images/TIMVTWork.h"

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto clutRow = static_cast<int32_t>(vu2::fuzz::Input(data, size).U32());
    vu2::Bitmap out;
    out.Reset(3, 2);
    out.Pixels[4] = 0xABCDEF;
    const vu2::Bitmap before = out;
    try {
        vu2::TimToBitmap(std::span(data, size), clutRow, out);
    } catch (const vu2::Error&) {
        Check(out.Width == before.Width && out.Height == before.Height && out.Pixels == before.Pixels,
              "a refused picture leaves the bitmap as it was");
        return 0;
    }
    Check(out.Width >= 0 && out.Height >= 0, "sizes are not negative");
    // A picture with no size in one direction has no pixels, whatever the other says.
    if (!out.Empty())
        Check(out.Width <= vu2::kMaxPictureSide && out.Height <= vu2::kMaxPictureSide, "side within the limit");
    Check(out.Pixels.size() == static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height), "pixels fill the picture");
    Check(static_cast<int64_t>(out.Pixels.size()) <= vu2::kMaxPicturePixels, "pixels within the limit");
    for (const uint32_t p : out.Pixels)
        Check(p <= 0xFFFFFF, "pixels are 0x00RRGGBB");
    return 0;
}
