/*
 * Converts between raw 320 x 240 pictures of little-endian 16-bit colour words, Bitmaps and 24-bit
 * BMP files, and lists a bare raw file as a single catalogue image. PXLToBitmap reads words
 * through ColourFromWord, while BMPToPXL and BitmapToPXL write them through WordFromColour.
 * BitmapToBMP fills in the header fields laid out in BmpLayout.h and then the rows. OpenRawPicture
 * marks entry 1 and image 1 as raw, so DecodeImage later reads the file through PXLToBitmap.
 */
#include "images/PXLWork.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "images/BmpLayout.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace vu2 {

namespace {

// 960 bytes per row, already a multiple of 4, so these BMP rows carry no padding.
constexpr size_t kBmpRowBytes = kRawWidth * 3;

void Put16(Bytes& out, size_t at, uint16_t v)
{
    StoreLE16(out.data() + at, v);
}
void Put32(Bytes& out, size_t at, uint32_t v)
{
    StoreLE32(out.data() + at, v);
}

} // namespace

void PXLToBitmap(std::span<const uint8_t> raw, Bitmap& out)
{
    out.Reset(kRawWidth, kRawHeight);
    // Only whole words count: a 5-byte input fills 2 pixels, and the rest stay black from Reset.
    const size_t words = std::min(out.Pixels.size(), raw.size() / 2);
    for (size_t i = 0; i < words; ++i)
        out.Pixels[i] = ColourFromWord(LoadLE16(raw.data() + 2 * i));
}

Bytes BMPToPXL(std::span<const uint8_t> bmp)
{
    if (bmp.size() < kBmpPixelBytes)
        throw Error("The BMP file holds " + std::to_string(bmp.size()) + " bytes; a 320 x 240 picture needs at least "
            + std::to_string(kBmpPixelBytes) + " bytes of pixel rows");
    Bytes raw(kRawPictureBytes);
    // The file's last row is the picture's top row.
    for (size_t y = 0; y < kRawHeight; ++y) {
        // Rows are read backwards from the file's end, so y = 0 takes the last 960 bytes and any
        // header length ahead of the pixels is skipped.
        const uint8_t* row = bmp.data() + bmp.size() - (y + 1) * kBmpRowBytes;
        uint8_t* words = raw.data() + y * kRawWidth * 2;
        for (size_t x = 0; x < kRawWidth; ++x) {
            const uint8_t* p = row + 3 * x;
            // BMP pixels lie as blue, green, red, so p[2] is red.
            const uint16_t w = WordFromColour(p[2], p[1], p[0]);
            StoreLE16(words + 2 * x, w);
        }
    }
    return raw;
}

Bytes BitmapToPXL(const Bitmap& bitmap)
{
    // The pixel count is checked as well, because Width and Height alone do not ensure Pixels
    // holds 76800 entries.
    if (bitmap.Width != kRawWidth || bitmap.Height != kRawHeight || bitmap.Pixels.size() != kRawPictureBytes / 2)
        throw Error("A raw picture is 320 x 240 pixels; the picture given is " + std::to_string(bitmap.Width) + " x "
            + std::to_string(bitmap.Height));
    Bytes raw(kRawPictureBytes);
    for (size_t i = 0; i < bitmap.Pixels.size(); ++i) {
        StoreLE16(raw.data() + 2 * i, WordFromColour(bitmap.Pixels[i]));
    }
    return raw;
}

Bytes BitmapToBMP(const Bitmap& bitmap)
{
    // Negative sizes count as 0, so a bitmap with no pixels gives a 54-byte file of headers alone.
    const size_t width = static_cast<size_t>(std::max(bitmap.Width, 0));
    const size_t height = static_cast<size_t>(std::max(bitmap.Height, 0));
    if (bitmap.Pixels.size() != width * height)
        throw Error("The picture of " + std::to_string(bitmap.Width) + " x " + std::to_string(bitmap.Height)
            + " pixels holds " + std::to_string(bitmap.Pixels.size()) + " pixels");
    // Each row is rounded up to 4 bytes: a width of 5 gives 15 bytes, padded to 16.
    const size_t rowBytes = (width * 3 + 3) / 4 * 4;
    const size_t pixelBytes = rowBytes * height;
    const size_t offset = kBmpHeadersSize;
    Bytes out(offset + pixelBytes, 0);

    using File = BmpFileHeaderLayout;
    out[offsetof(File, Magic)] = 'B';
    out[offsetof(File, Magic) + 1] = 'M';
    Put32(out, offsetof(File, FileSize), static_cast<uint32_t>(out.size()));
    Put32(out, offsetof(File, PixelOffset), static_cast<uint32_t>(offset));
    // Info fields count from the end of the file header.
    const auto info = [](size_t field) { return sizeof(File) + field; };
    using Info = BmpInfoHeaderLayout;
    Put32(out, info(offsetof(Info, HeaderSize)), static_cast<uint32_t>(sizeof(Info)));
    Put32(out, info(offsetof(Info, Width)), static_cast<uint32_t>(width));
    Put32(out, info(offsetof(Info, Height)), static_cast<uint32_t>(height)); // positive: bottom-up rows
    Put16(out, info(offsetof(Info, Planes)), 1);
    Put16(out, info(offsetof(Info, BitsPerPixel)), 24);
    Put32(out, info(offsetof(Info, Compression)), 0);
    Put32(out, info(offsetof(Info, PixelBytes)), static_cast<uint32_t>(pixelBytes));

    for (size_t y = 0; y < height; ++y) {
        // Picture row 0 is written as the file's last row.
        uint8_t* row = out.data() + offset + (height - 1 - y) * rowBytes;
        const uint32_t* px = bitmap.Pixels.data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            StoreLE24(row + 3 * x, px[x]);
        }
    }
    return out;
}

void OpenRawPicture(Stream& file, Catalogue& cat, ScanView& view)
{
    const int64_t length = file.Size();
    char size[32];
    std::snprintf(size, sizeof size, "0x%04llX", static_cast<unsigned long long>(length));

    view = ScanView{};
    view.Rows.push_back({"1", "RAW Image", HexCell(0), size, "W:320|H:240"});
    view.ImageLines.push_back("RAW|320x240");
    view.EnableImageB = true;

    cat.Kind = LoadedKind::RawPicture;
    cat.DatSize[1] = static_cast<uint32_t>(length);
    cat.DatPointer[1] = 0;
    cat.DatCompressed[1] = 0; // an earlier archive's entry 1 may have been compressed
    cat.ImageCompressed[1] = 0;
    cat.ImageKind[1] = kImageRaw;
    cat.ImageEntry[1] = 1;
}

} // namespace vu2
