#pragma once
// Text helpers shared by the player units. Our strings are UTF-8 throughout;
// lengths the player's rules compare ("at least 3 characters") count code
// points, so a Cyrillic file name is not judged by its byte count.
#include <string>
#include <string_view>

namespace vu2::audio::text {

// Code points in a UTF-8 string (continuation bytes are not counted).
size_t Utf8Length(std::string_view s);

// The first `count` code points.
std::string Utf8Prefix(std::string_view s, size_t count);

// Single-byte "ANSI" text (Windows-1252, the usual Western code page) to UTF-8.
// ID3v1 tags and non-UTF-8 stream metadata carry such bytes.
std::string AnsiToUtf8(std::string_view s);

std::u32string Utf8ToU32(std::string_view s);
std::string U32ToUtf8(std::u32string_view s);

// Strips control characters and blanks (anything up to ' ') from both ends.
std::string Trim(std::string_view s);

// ASCII lower case; other bytes are kept, so UTF-8 survives.
std::string LowerAscii(std::string_view s);

// The part after the last path separator, and the extension (from the last
// dot of that part, dot included; empty when there is none).
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);

} // namespace vu2::audio::text
