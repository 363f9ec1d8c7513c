#include "images/PXLWork.h"

#include "archive/Errors.h"

#include <cstdio>
#include <string>

namespace vu2 {

namespace {

constexpr size_t kBmpRowBytes = kRawWidth * 3;
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

void Put16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t v)
{
    for (size_t b = 0; b < 4; ++b)
        out[at + b] = static_cast<uint8_t>(v >> (8 * b));
}

} // namespace

void PXLToBitmap(std::span<const uint8_t> raw, Bitmap& out)
{
    out.Reset(kRawWidth, kRawHeight);
    const size_t words = std::min(out.Pixels.size(), raw.size() / 2);
    for (size_t i = 0; i < words; ++i)
        out.Pixels[i] = ColourFromWord(static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
}

Bytes BMPToPXL(std::span<const uint8_t> bmp)
{
    if (bmp.size() < kBmpPixelBytes)
        throw Error("The BMP file holds " + std::to_string(bmp.size()) + " bytes; a 320 x 240 picture needs at least "
                    + std::to_string(kBmpPixelBytes) + " bytes of pixel rows");
    Bytes raw(kRawPictureBytes);
    // The file's last row is the picture's top row.
    for (size_t y = 0; y < kRawHeight; ++y) {
        const uint8_t* row = bmp.data() + bmp.size() - (y + 1) * kBmpRowBytes;
        uint8_t* words = raw.data() + y * kRawWidth * 2;
        for (size_t x = 0; x < kRawWidth; ++x) {
            const uint8_t* p = row + 3 * x;
            const uint16_t w = WordFromColour(p[2], p[1], p[0]);
            words[2 * x] = static_cast<uint8_t>(w);
            words[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        }
    }
    return raw;
}

Bytes BitmapToPXL(const Bitmap& bitmap)
{
    if (bitmap.Width != kRawWidth || bitmap.Height != kRawHeight || bitmap.Pixels.size() != kRawPictureBytes / 2)
        throw Error("A raw picture is 320 x 240 pixels; the picture given is " + std::to_string(bitmap.Width) + " x "
                    + std::to_string(bitmap.Height));
    Bytes raw(kRawPictureBytes);
    for (size_t i = 0; i < bitmap.Pixels.size(); ++i) {
        const uint16_t w = WordFromColour(bitmap.Pixels[i]);
        raw[2 * i] = static_cast<uint8_t>(w);
        raw[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    return raw;
}

Bytes BitmapToBMP(const Bitmap& bitmap)
{
    const size_t width = static_cast<size_t>(std::max(bitmap.Width, 0));
    const size_t height = static_cast<size_t>(std::max(bitmap.Height, 0));
    if (bitmap.Pixels.size() != width * height)
        throw Error("The picture of " + std::to_string(bitmap.Width) + " x " + std::to_string(bitmap.Height)
                    + " pixels holds " + std::to_string(bitmap.Pixels.size()) + " pixels");
    const size_t rowBytes = (width * 3 + 3) / 4 * 4;
    const size_t pixelBytes = rowBytes * height;
    const size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    Bytes out(offset + pixelBytes, 0);

    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(out.size()));
    Put32(out, 10, static_cast<uint32_t>(offset));
    Put32(out, 14, static_cast<uint32_t>(kInfoHeaderBytes));
    Put32(out, 18, static_cast<uint32_t>(width));
    Put32(out, 22, static_cast<uint32_t>(height)); // positive: bottom-up rows
    Put16(out, 26, 1);                              // planes
    Put16(out, 28, 24);                             // bits per pixel
    Put32(out, 30, 0);                              // no compression
    Put32(out, 34, static_cast<uint32_t>(pixelBytes));

    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = out.data() + offset + (height - 1 - y) * rowBytes;
        const uint32_t* px = bitmap.Pixels.data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(px[x]);
            row[3 * x + 1] = static_cast<uint8_t>(px[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(px[x] >> 16);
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
