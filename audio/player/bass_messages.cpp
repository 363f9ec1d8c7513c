// The player's message table, the library's error texts, the warning box,
// clock text and the small parsers the player uses on names and metadata.
#include "audio/player/bass_messages.h"
#include "audio/player/bass_simple.h"
#include "audio/player/bass_text.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace vu2::audio {

const char* const BassMessages[2][4] = {
    {"Unknown file type\r\n", "File is not exists\r\n", "Stream is not created\r\n", "Play the Stream Error\r\n"},
    {"Неизвестный формат файла\r\n", "Файл не найден\r\n", "Не удалось создать поток\r\n",
        "Не удалось запустить воспроизведение\r\n"},
};

namespace {

const char* ErrorName(int code)
{
    switch (code) {
    case 0:
        return "BASS_OK";
    case 1:
        return "BASS_ERROR_MEM";
    case 2:
        return "BASS_ERROR_FILEOPEN";
    case 3:
        return "BASS_ERROR_DRIVER";
    case 4:
        return "BASS_ERROR_BUFLOST";
    case 5:
        return "BASS_ERROR_HANDLE";
    case 6:
        return "BASS_ERROR_FORMAT";
    case 7:
        return "BASS_ERROR_POSITION";
    case 8:
        return "BASS_ERROR_INIT";
    case 9:
        return "BASS_ERROR_START";
    case 14:
        return "BASS_ERROR_ALREADY";
    case 18:
        return "BASS_ERROR_NOCHAN";
    case 19:
        return "BASS_ERROR_ILLTYPE";
    case 20:
        return "BASS_ERROR_ILLPARAM";
    case 21:
        return "BASS_ERROR_NO3D";
    case 22:
        return "BASS_ERROR_NOEAX";
    case 23:
        return "BASS_ERROR_DEVICE";
    case 24:
        return "BASS_ERROR_NOPLAY";
    case 25:
        return "BASS_ERROR_FREQ";
    case 27:
        return "BASS_ERROR_NOTFILE";
    case 29:
        return "BASS_ERROR_NOHW";
    case 31:
        return "BASS_ERROR_EMPTY";
    case 32:
        return "BASS_ERROR_NONET";
    case 33:
        return "BASS_ERROR_CREATE";
    case 34:
        return "BASS_ERROR_NOFX";
    case 37:
        return "BASS_ERROR_NOTAVAIL";
    case 38:
        return "BASS_ERROR_DECODE";
    case 39:
        return "BASS_ERROR_DX";
    case 40:
        return "BASS_ERROR_TIMEOUT";
    case 41:
        return "BASS_ERROR_FILEFORM";
    case 42:
        return "BASS_ERROR_SPEAKER";
    case 43:
        return "BASS_ERROR_VERSION";
    case 44:
        return "BASS_ERROR_CODEC";
    case 45:
        return "BASS_ERROR_ENDED";
    case -1:
        return "BASS_ERROR_UNKNOWN";
    default:
        return "";
    }
}

std::mutex g_boxLock;
MessageBoxFn g_boxHandler;

} // namespace

std::string BassErrorText(int code)
{
    // -7 is no code of the library's: it asks for the last error.
    if (code == -7)
        code = BASS_ErrorGetCode();
    return std::string(ErrorName(code)) + " (" + std::to_string(code) + ")";
}

void SetBassMessageBoxHandler(MessageBoxFn handler)
{
    std::lock_guard lock(g_boxLock);
    g_boxHandler = std::move(handler);
}

void BassMessageBox(void* owner, const std::string& text, const std::string& caption, int icon)
{
    MessageBoxFn handler;
    {
        std::lock_guard lock(g_boxLock);
        handler = g_boxHandler;
    }
    if (handler) {
        handler(owner, text, caption, icon);
    } else {
        std::cerr << caption << ": " << text << std::endl;
    }
}

std::string SecondsToTime(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Halves go to the even neighbour, independent of the FPU's rounding mode.
    const double below = std::floor(seconds);
    const double fraction = seconds - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0))
        rounded = below + 1;
    const long long s = static_cast<long long>(rounded);

    char buffer[64];
    if (s / 60 >= 60) {
        std::snprintf(buffer, sizeof buffer, "%.lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2lld:%.2lld", s / 60, s % 60);
    }
    return buffer;
}

bool SplitFileName(const std::string& name, std::string& ext, std::string& prefix)
{
    if (text::Utf8Length(name) < 4)
        return false;
    prefix = text::LowerAscii(text::Utf8Prefix(name, 4));
    ext = text::LowerAscii(text::ExtractFileExt(name));
    return true;
}

std::optional<std::string> TitleFromMetadata(const char* metadata, bool utf8, const std::string& fallback)
{
    if (metadata == nullptr)
        return fallback;
    // Positions are counted in characters, as the title rule was laid down for
    // decoded text, so a multi-byte letter before the tag cannot shift the cut.
    const std::u32string decoded = text::Utf8ToU32(utf8 ? std::string(metadata) : text::AnsiToUtf8(metadata));
    const size_t at = decoded.find(U"StreamTitle=");
    if (at == std::u32string::npos)
        return std::nullopt;
    const size_t semicolon = decoded.find(U';');
    // 1-based: p = at + 1, q = semicolon + 1; the title is the q - 15
    // characters from p + 13, i.e. what lies between "StreamTitle='" and "';"
    // when the text starts with the tag.
    const long long p = static_cast<long long>(at) + 1;
    const long long q = semicolon == std::u32string::npos ? 0 : static_cast<long long>(semicolon) + 1;
    const long long count = q - 15;
    const long long start = p + 13 - 1;
    std::u32string cut;
    if (count > 0 && start < static_cast<long long>(decoded.size())) {
        cut = decoded.substr(static_cast<size_t>(start), static_cast<size_t>(count));
    }
    std::string title = text::U32ToUtf8(cut);
    if (text::Utf8Length(text::Trim(title)) < 2)
        return fallback;
    return title;
}

} // namespace vu2::audio
