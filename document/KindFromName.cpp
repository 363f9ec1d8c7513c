/*
 * Picks a file's reader from its last path component alone, upper-cased byte by byte so any case
 * matches, and tells texture archives apart by their extension.
 */
#include "document/KindFromName.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vu2 {

namespace {

std::string UpperName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    std::transform(
        name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

} // namespace

LoadedKind KindFromName(const std::string& path)
{
    const std::string name = UpperName(path);
    if (name == "ITEM.DAT")
        return LoadedKind::ItemBank;
    if (name == "FILE.DAT")
        return LoadedKind::FileBank;
    // The length test keeps a bare ".pxl" name out: it upper-cases to ".PXL", has size 4, and so
    // falls through to Archive.
    if (name.size() > 4 && name.ends_with(".PXL"))
        return LoadedKind::RawPicture;
    return LoadedKind::Archive;
}

bool IsTextureArchiveName(const std::string& path)
{
    const std::string name = UpperName(path);
    return name.size() > 4 && name.ends_with(".TEX");
}

} // namespace vu2
