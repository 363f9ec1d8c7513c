#pragma once
// Every kind of file the tool loads, one row each: the word --kind takes, the
// name that selects it, the reader, the open dialog's filter and the window's
// button. The command line's --kind and its help, the bash completion, the
// window's open buttons and its command line all read this table, so a new
// kind is one row here and a reader in ReadLoadedFile.
#include "catalogue/Catalogue.h"

#include <span>
#include <string>
#include <vector>

namespace vu2 {

struct FileKind {
    LoadedKind Reader;
    // The value of vu2vu-cli's --kind; empty for a row that only names
    // another row's reader differently (a texture archive is an archive).
    const char* Word;
    // The file name that selects the row, upper case: a whole name
    // ("ITEM.DAT"), "*" and an extension ("*.PXL"), or "*" for any name.
    const char* Pattern;
    // What the file is, for help texts: "a texture bank".
    const char* What;
    // The open dialog's first filter row: "ITEM.DAT|ITEM.DAT".
    const char* Filter;
    // The window's button that opens the kind (its object name) and its text.
    const char* Button;
    const char* Command;
};

// The rows, the catch-all archive last.
std::span<const FileKind> FileKinds();

// The first row whose pattern the last component of `path` matches (any case).
const FileKind& FileKindFromName(const std::string& path);

// The row of a --kind word; null for a word no row has.
const FileKind* FileKindFromWord(const std::string& word);

// The row of the window's button `button`; throws for one no row names.
const FileKind& FileKindOfButton(const std::string& button);

// The rows' --kind words in table order.
std::vector<std::string> FileKindWords();

// "ITEM.DAT -> item, FILE.DAT -> file, *.PXL -> pxl, anything else -> archive".
std::string FileKindNameRules();

} // namespace vu2
