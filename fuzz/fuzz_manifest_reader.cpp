// manifest.json lies in a folder the user may have edited by hand: any text
// is read without a crash, and a manifest that reads, written again, reads
// back the same.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "document/PngManifest.h"

#include <string_view>

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::Manifest manifest;
    try {
        manifest = vu2::ReadManifest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vu2::Error&) {
        return 0;
    }
    for (const vu2::ManifestImage& m : manifest.Images) {
        Check(!m.File.empty() && m.File.find('/') == std::string::npos, "PNG names stay inside the folder");
        Check(m.Depth == 4 || m.Depth == 8 || m.Depth == 16, "a depth the tool shows");
        const vu2::ImageChoice choice = m.Choice();
        Check(choice.Palette >= 0 && choice.ClutRow >= 0, "a choice the window can make");
    }
    const vu2::Manifest again = vu2::ReadManifest(vu2::WriteManifest(manifest));
    Check(again.Images.size() == manifest.Images.size(), "written and read back: every image");
    for (size_t i = 0; i < again.Images.size(); ++i) {
        const vu2::ManifestImage &a = again.Images[i], &b = manifest.Images[i];
        Check(a.File == b.File && a.Entry == b.Entry && a.Image == b.Image && a.Depth == b.Depth
                && a.Palette == b.Palette && a.ClutRow == b.ClutRow && a.Width == b.Width && a.Height == b.Height
                && a.Alpha == b.Alpha && a.Hash == b.Hash && a.PngHash == b.PngHash,
            "written and read back: the same fields");
    }
    return 0;
}
