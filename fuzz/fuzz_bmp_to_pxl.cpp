// "Replace image from BMP" takes any file the user picks. Too short is a clear
// error; anything else gives a whole raw picture, without the
// semi-transparency bit, which survives the way back out as BMP and in again.
// Inputs are also padded to a BMP of the needed size with a header of any
// length, since the fuzzer seldom grows them that far. The raw picture reader
// takes any bytes as well.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "images/PXLWork.h"

using vu2::fuzz::Check;

namespace {

void Convert(std::span<const uint8_t> bytes, bool roundTrip)
{
    vu2::Bytes raw;
    try {
        raw = vu2::BMPToPXL(bytes);
    } catch (const vu2::Error&) {
        Check(bytes.size() < vu2::kBmpPixelBytes, "only a short file is refused");
        return;
    }
    Check(bytes.size() >= vu2::kBmpPixelBytes, "a short file is refused");
    Check(raw.size() == vu2::kRawPictureBytes, "a whole raw picture");
    for (size_t i = 1; i < raw.size(); i += 2)
        Check((raw[i] & 0x80) == 0, "bit 15 is clear");
    if (!roundTrip)
        return;

    vu2::Bitmap picture;
    vu2::PXLToBitmap(raw, picture);
    const vu2::Bytes bmp = vu2::BitmapToBMP(picture);
    Check(bmp.size() == 54 + vu2::kBmpPixelBytes, "a 320 x 240 BMP");
    Check(vu2::BMPToPXL(bmp) == raw, "out as BMP and in again gives the picture back");
    Check(vu2::BitmapToPXL(picture) == raw, "the shown picture gives the raw picture back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);

    // Whole pictures on every run: buffers kept from run to run spare the
    // sanitizer a fresh mapping of each one.
    static vu2::Bitmap shown;
    vu2::PXLToBitmap(bytes, shown);
    Check(
        shown.Width == 320 && shown.Height == 240 && shown.Pixels.size() == 320u * 240u, "a raw picture is 320 x 240");

    Convert(bytes, true);
    // The padding is the same on every run: one conversion is enough to see
    // what the input's own bytes become.
    if (size < vu2::kBmpPixelBytes) {
        static vu2::Bytes padded;
        padded.assign(bytes.begin(), bytes.end());
        padded.resize(vu2::kBmpPixelBytes + size % 128, 0x5A);
        Convert(padded, false);
    }
    return 0;
}
