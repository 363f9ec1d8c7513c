#pragma once
// The player's messages to the user, and the texts it builds for them: error
// names, clock times, titles from stream metadata.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vu2::audio {

extern uint8_t BassLanguage; // row of BassMessages
// [row][n]: 0 unknown type, 1 missing file, 2 no stream, 3 play failed; each ends in CR LF.
extern const char* const BassMessages[2][4];

// "BASS_ERROR_HANDLE (5)"; an unknown code gives " (10)"; -7 reads the library's last error.
std::string BassErrorText(int code);

// Icon value the player passes to BassMessageBox (the platform's warning icon).
inline constexpr int kMbIconWarning = 0x30;
using MessageBoxFn = std::function<void(void* owner, const std::string& text, const std::string& caption, int icon)>;
// The host shows the box (with an OK button); tests record it. Without a
// handler the box goes to stderr.
void SetBassMessageBoxHandler(MessageBoxFn handler);
void BassMessageBox(void* owner, const std::string& text, const std::string& caption, int icon);

// Clock text: "03:07", or "1:02:03" from an hour on; halves round to even.
std::string SecondsToTime(double seconds);

// `prefix`: the first four characters, `ext`: the extension with its dot,
// both lower case. False (outputs untouched) for fewer than 4 characters.
bool SplitFileName(const std::string& name, std::string& ext, std::string& prefix);

// The title that network metadata gives: nullopt when the text holds no
// "StreamTitle=" (no title change); `fallback` when there is no text or the
// title is blank or a single character. `utf8` false: the text is ANSI.
std::optional<std::string> TitleFromMetadata(const char* text, bool utf8, const std::string& fallback);

} // namespace vu2::audio
