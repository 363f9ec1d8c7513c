/*
 * Holds the table of loadable kinds and the lookups over it: by file name, by --kind word and by
 * window button. It also builds the list of words and the help text from the same rows. Rows are
 * searched in table order, so the first match wins. The last row matches any name and is what an
 * unmatched name gets.
 */
#include "document/FileKinds.h"

#include "base/Errors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace vu2 {

namespace {

// Order matters: whole names, then extensions, then "*". The .TEX row has an empty word, so it is
// left out of the word list and the help text and is never returned by FileKindFromWord.
constexpr std::array<FileKind, 5> kKinds = {{
    {LoadedKind::ItemBank, "item", "ITEM.DAT", "a texture bank", "ITEM.DAT|ITEM.DAT", "Button3", "Open ITEM.DAT"},
    {LoadedKind::FileBank, "file", "FILE.DAT", "a texture bank", "FILE.DAT|FILE.DAT", "Button4", "Open FILE.DAT"},
    {LoadedKind::RawPicture, "pxl", "*.PXL", "a raw picture", "PXL Image(*.PXL)|*.pxl", "Button2", "Open .PXL"},
    {LoadedKind::Archive, "", "*.TEX", "a texture archive", "TEX File(*.TEX)|*.tex", "Button5", "Open .TEX"},
    {LoadedKind::Archive, "archive", "*", "an archive", "DAT File(*.DAT)|*.dat", "Button1", "Scan .DAT"},
}};

std::string UpperName(const std::string& path)
{
    // Only the last path component is compared, upper-cased byte by byte: "/games/item.dat"
    // becomes "ITEM.DAT". The cast to unsigned char keeps toupper defined for bytes above 127.
    std::string name = std::filesystem::path(path).filename().string();
    std::transform(
        name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

bool Matches(std::string_view pattern, const std::string& name)
{
    if (pattern == "*")
        return true;
    if (pattern.starts_with('*')) {
        pattern.remove_prefix(1);
        // ".PXL" alone is a hidden file's name, not a picture.
        return name.size() > pattern.size() && name.ends_with(pattern);
    }
    // A pattern without a leading '*' must equal the whole name.
    return name == pattern;
}

} // namespace

std::span<const FileKind> FileKinds()
{
    return kKinds;
}

const FileKind& FileKindFromName(const std::string& path)
{
    const std::string name = UpperName(path);
    for (const FileKind& row : kKinds)
        if (Matches(row.Pattern, name))
            return row;
    // The last row's pattern is "*", so the loop has always returned by now.
    return kKinds.back();
}

const FileKind* FileKindFromWord(const std::string& word)
{
    for (const FileKind& row : kKinds)
        if (!word.empty() && word == row.Word)
            return &row;
    return nullptr;
}

const FileKind& FileKindOfButton(const std::string& button)
{
    for (const FileKind& row : kKinds)
        if (button == row.Button)
            return row;
    throw Error("No kind of file is opened by " + button);
}

std::vector<std::string> FileKindWords()
{
    std::vector<std::string> words;
    for (const FileKind& row : kKinds)
        if (*row.Word != '\0')
            words.emplace_back(row.Word);
    return words;
}

std::string FileKindNameRules()
{
    std::string text;
    for (const FileKind& row : kKinds) {
        if (*row.Word == '\0')
            continue;
        const std::string pattern = row.Pattern;
        // Each row adds a rule such as "*.PXL -> pxl"; the catch-all's "*" reads as "anything
        // else".
        text += (text.empty() ? "" : ", ") + (pattern == "*" ? std::string("anything else") : pattern) + " -> "
            + row.Word;
    }
    return text;
}

} // namespace vu2
