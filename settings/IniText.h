#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vu2 {

// The text of an INI file, apart from the file that holds it. Section and key
// names match without regard to case; only the first section of a name counts,
// and in it the first line of the key, as with the platform's INI files.

// The key's value without surrounding spaces and tabs, or nothing when the
// section or the key is missing.
std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key);

// Decimal, or hexadecimal after "0x"/"0X" when the value is longer than two
// characters. Anything else, or a number outside int, gives nothing.
std::optional<int> IniInteger(std::string_view value);

// The text with the key set: its line replaced, or the key added at the end of
// its section, or the section added at the end of the text. Every other line
// keeps its bytes and line ending; added lines end as the text's first line
// ending does, or with newLine when no line has one yet. A lone CR at the very
// end (a file cut inside its last CRLF) ends the last line. The caller makes
// sure no name or value holds a line break.
std::string IniAssign(std::string_view text, std::string_view section, std::string_view key, std::string_view value,
    std::string_view newLine);

} // namespace vu2
