/*
 * Converts and measures the player's UTF-8 text and splits file paths. Lengths and prefixes count
 * lead bytes, so any byte outside 0x80..0xBF starts a new code point. AnsiToUtf8 maps 0x80..0x9F
 * through a table and every other byte to the code point of the same value, and AppendUtf8 encodes
 * the result; Utf8ToU32 decodes and U32ToUtf8 re-encodes. The path helpers stop at the platform's
 * separators. No function keeps state, so they can be called in any order.
 */
#include "audio/player/bass_text.h"

#include <cstdint>

namespace vu2::audio::text {

namespace {

// A byte of the form 10xxxxxx continues a multi-byte sequence; every other byte, whether ASCII or
// a lead byte, starts a code point.
bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 value.
constexpr char32_t kCp1252High[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// The range of c picks one to four bytes. For example, U+00E9 is below 0x800, so it becomes
// 0xC0|0x03 = 0xC3 followed by 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// On Windows, backslash and the drive colon also end a folder, so "C:x.mp3" gives the name
// "x.mp3".
bool IsSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

} // namespace

size_t Utf8Length(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s) {
        if (!IsContinuation(c))
            ++n;
    }
    return n;
}

// Returns the bytes before the lead byte of code point number `count`, so a multi-byte character
// is never cut. With count 2 on "aéb", the loop reaches 'b' at index 3 with seen at 2 and returns
// "aé". A count at or above the length returns the whole string.
std::string Utf8Prefix(std::string_view s, size_t count)
{
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
            if (seen == count)
                return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

std::string AnsiToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    // Bytes below 0xA0 that are not ASCII go through the table. Bytes from 0xA0 up equal their
    // code point, so 0xE9 becomes U+00E9 and takes two output bytes.
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0xA0) {
            AppendUtf8(out, kCp1252High[c - 0x80]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::u32string Utf8ToU32(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The last continuation byte, at i + extra, must lie inside the string. A two-byte lead at
        // the very end fails this test, gives one U+FFFD and decoding resumes at the next byte.
        bool ok = i + extra < s.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if (!IsContinuation(d))
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += extra + 1;
    }
    return out;
}

std::string U32ToUtf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        AppendUtf8(out, c);
    return out;
}

// Every byte up to 0x20 counts as blank. The test is unsigned, so UTF-8 bytes above 0x7F are kept.
// An all-blank string gives an empty result.
std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ExtractFileName(std::string_view path)
{
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1]))
        --i;
    return std::string(path.substr(i));
}

// Walks back from the end and stops at the first dot before a separator. So "a.b/c" has no
// extension, "x.tar.gz" gives ".gz", and ".hidden" counts wholly as an extension.
std::string ExtractFileExt(std::string_view path)
{
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) {
        if (path[i - 1] == '.')
            return std::string(path.substr(i - 1));
        --i;
    }
    return {};
}

} // namespace vu2::audio::text
