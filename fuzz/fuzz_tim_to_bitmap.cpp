// A TIM file from anywhere, decoded for the screen with any CLUT row. The ID
// word (bytes 0-3) is never examined, so it doubles as the CLUT row: a real
// TIM keeps its bytes and the fuzzer still reaches every row, negative ones
// included. The decoder must give a picture whose pixel count matches its
// sizes within the limits, or refuse it with an error and leave `out` alone.

#include "FuzzSupport.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "images/TIMVTWork.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using vu2::fuzz::Check;

// A picture of many pixels takes the same paths as one of a few but costs
// its whole size on every run, which would starve the fuzzer. Sizes past the
// limits are refused before anything is allocated and stay as they come;
// pictures within them are cut down to this many pixels.
constexpr int64_t kPixelsPerRun = int64_t{1} << 14;

uint32_t Field(const std::vector<uint8_t>& tim, size_t at, size_t bytes)
{
    if (at >= tim.size())
        return 0;
    return static_cast<uint32_t>(vu2::LoadLEBytes(tim.data() + at, std::min(bytes, tim.size() - at)));
}

void Put(std::vector<uint8_t>& tim, size_t at, size_t bytes, uint32_t v)
{
    uint8_t le[4];
    vu2::StoreLE32(le, v);
    for (size_t b = 0; b < bytes && b < 4 && at + b < tim.size(); ++b)
        tim[at + b] = le[b];
}

// Reads the header as the decoder does and lowers the image block's height
// (or, at 24 bits, its length) when the picture would be large but allowed.
void Shrink(std::vector<uint8_t>& tim)
{
    const uint32_t flags = Field(tim, 4, 4);
    size_t image = 8;
    if (flags == 8 || flags == 9) {
        const uint32_t clutLength = Field(tim, 8, 4);
        image = 8 + 12 + (clutLength > 12 ? clutLength - 12 : 0);
    }
    const uint32_t length = Field(tim, image, 4);
    const int64_t w = Field(tim, image + 8, 2);
    const int64_t h = Field(tim, image + 10, 2);
    if (h == 0)
        return;
    const int64_t data = length > 12 ? length - 12 : 0;
    const int64_t width = flags == 2 ? w : flags == 3 ? data / (h * 3) : flags == 8 ? w * 4 : flags == 9 ? w * 2 : 0;
    const int64_t pixels = width * h;
    if (width == 0 || pixels <= kPixelsPerRun || width > vu2::kMaxPictureSide || h > vu2::kMaxPictureSide
        || pixels > vu2::kMaxPicturePixels)
        return;
    if (flags == 3)
        Put(tim, image, 4, static_cast<uint32_t>(12 + 3 * kPixelsPerRun));
    else
        Put(tim, image + 10, 2, static_cast<uint32_t>(kPixelsPerRun / width));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> tim(data, data + size);
    Shrink(tim);
    const auto clutRow = static_cast<int32_t>(Field(tim, 0, 4));
    vu2::Bitmap out;
    out.Reset(3, 2);
    out.Pixels[4] = 0xABCDEF;
    const vu2::Bitmap before = out;
    try {
        vu2::TimToBitmap(tim, clutRow, out);
    } catch (const vu2::Error&) {
        Check(out.Width == before.Width && out.Height == before.Height && out.Pixels == before.Pixels,
            "a refused picture leaves the bitmap as it was");
        return 0;
    }
    Check(out.Width >= 0 && out.Height >= 0, "sizes are not negative");
    // A picture with no size in one direction has no pixels, whatever the other says.
    if (!out.Empty())
        Check(out.Width <= vu2::kMaxPictureSide && out.Height <= vu2::kMaxPictureSide, "side within the limit");
    Check(out.Pixels.size() == static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height),
        "pixels fill the picture");
    Check(static_cast<int64_t>(out.Pixels.size()) <= vu2::kMaxPicturePixels, "pixels within the limit");
    for (const uint32_t p : out.Pixels)
        Check(p <= 0xFFFFFF, "pixels are 0x00RRGGBB");
    return 0;
}
