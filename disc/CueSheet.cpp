/*
 * Parses cue sheet text line by line into tracks. The first word of each line is upper-cased and
 * picks the command; only FILE, TRACK and INDEX are acted on, and every other line is skipped. The
 * last FILE seen is copied into each later TRACK. Each INDEX 00 or 01 time goes to the most recent
 * track as a frame count. Damage throws an Error that names the line. After the last line, the
 * sheet must hold a track, and every track must have an INDEX 01.
 */
#include "disc/CueSheet.h"

#include "base/Errors.h"

#include <cctype>

namespace vu2 {

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The next word, or the quoted text, of `line`.
std::string_view NextWord(std::string_view& line)
{
    line = Trim(line);
    if (line.empty())
        return {};
    // A quoted word ends at the next quote, or runs to the line's end without one: `"a b.bin"
    // BINARY` gives `a b.bin` and leaves ` BINARY` behind.
    if (line.front() == '"') {
        const size_t end = line.find('"', 1);
        const std::string_view word = line.substr(1, end == std::string_view::npos ? line.size() - 1 : end - 1);
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
        return word;
    }
    // A '\r' left by CRLF text counts as space here and in Trim, so it ends the word.
    size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
        ++end;
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

Error BadSheet(int lineNumber, const std::string& why)
{
    return Error("The cue sheet is damaged: line " + std::to_string(lineNumber) + ": " + why);
}

// Each of the three fields takes one to four digits, and 75 frames make a second: "01:02:03" gives
// (1 * 60 + 2) * 75 + 3 = 4653.
int64_t ParseTime(std::string_view text, int lineNumber)
{
    int parts[3] = {0, 0, 0};
    int part = 0;
    int digits = 0;
    for (const char c : text) {
        if (c == ':') {
            // A second colon in a row, or a third colon, is refused before `part` could index past
            // `parts`.
            if (digits == 0 || ++part > 2)
                throw BadSheet(lineNumber, "a time is not mm:ss:ff");
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && digits < 4) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits;
        } else {
            throw BadSheet(lineNumber, "a time is not mm:ss:ff");
        }
    }
    // Fewer than two colons, or a trailing colon, fail here, as do seconds or frames out of range.
    if (part != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= 75)
        throw BadSheet(lineNumber, "a time is not mm:ss:ff");
    return (int64_t{parts[0]} * 60 + parts[1]) * 75 + parts[2];
}

TrackMode ModeOf(const std::string& text)
{
    if (text == "AUDIO")
        return TrackMode::Audio;
    if (text == "MODE1/2352")
        return TrackMode::Mode1Raw;
    if (text == "MODE2/2352")
        return TrackMode::Mode2Raw;
    if (text == "MODE1/2048")
        return TrackMode::Mode1Cooked;
    return TrackMode::Other;
}

} // namespace

int64_t FrameBytes(TrackMode mode)
{
    // Only cooked Mode 1 holds 2048 bytes per frame; audio and other modes count as 2352.
    return mode == TrackMode::Mode1Cooked ? 2048 : 2352;
}

std::vector<CueTrack> ParseCueSheet(std::string_view text)
{
    std::vector<CueTrack> tracks;
    std::string file;
    int lineNumber = 0;
    // The last line needs no '\n'. Line numbers count from 1 for the error messages.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // An empty line gives an empty command and matches nothing.
        const std::string command = Upper(NextWord(line));
        if (command == "FILE") {
            file = std::string(NextWord(line));
            if (file.empty())
                throw BadSheet(lineNumber, "FILE names no file");
        } else if (command == "TRACK") {
            if (file.empty())
                throw BadSheet(lineNumber, "a track comes before any FILE");
            CueTrack track;
            const std::string_view number = NextWord(line);
            for (const char c : number) {
                if (!std::isdigit(static_cast<unsigned char>(c)) || track.Number > 99)
                    throw BadSheet(lineNumber, "the track number is no number from 1 to 99");
                track.Number = track.Number * 10 + (c - '0');
            }
            track.File = file;
            // The upper-cased text is kept so messages can quote a mode that ModeOf does not know.
            track.ModeText = Upper(NextWord(line));
            track.Mode = ModeOf(track.ModeText);
            tracks.push_back(std::move(track));
        } else if (command == "INDEX") {
            if (tracks.empty())
                throw BadSheet(lineNumber, "an INDEX comes before any TRACK");
            const std::string number(NextWord(line));
            const int64_t frames = ParseTime(NextWord(line), lineNumber);
            // Index numbers other than 0 and 1 are ignored, and a repeated INDEX overwrites the
            // earlier time.
            if (number == "00" || number == "0")
                tracks.back().Index0 = frames;
            else if (number == "01" || number == "1")
                tracks.back().Index1 = frames;
        }
    }
    if (tracks.empty())
        throw Error("The cue sheet names no track");
    // Index1 is still -1 here when the track had no INDEX 01.
    for (const CueTrack& t : tracks)
        if (t.Index1 < 0)
            throw Error("The cue sheet is damaged: track " + std::to_string(t.Number) + " has no INDEX 01");
    return tracks;
}

} // namespace vu2
