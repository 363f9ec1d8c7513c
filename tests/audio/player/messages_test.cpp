// The pure routines of the player units: clock text, error texts, messages,
// name splitting, metadata titles, file search and the integer list.
#include "audio/player/bass_simple.h"
#include "audio/player/bass_simple_fx.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vu2::audio {
namespace {

TEST(SecondsToTime, RoundsHalvesToEvenAndSwitchesToHoursAtSixtyMinutes)
{
    // Halves round to even: 59.5 becomes 60 ("01:00"), 62.5 becomes 62 and 63.5 becomes 64. From
    // 3599.6, which rounds to 3600, the text switches to hours with no padding on the hour, and
    // 36000 shows as "10:00:00".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {59.5, "01:00"},
        {62.5, "01:02"},
        {63.5, "01:04"},
        {187, "03:07"},
        {3599.4, "59:59"},
        {3599.6, "1:00:00"},
        {3723, "1:02:03"},
        {36000, "10:00:00"},
        {59.49, "00:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsToTime(c.seconds), c.text) << c.seconds;
}

TEST(BassErrorText, NamesKnownCodesAndLeavesUnknownOnesBlank)
{
    // Known codes give their name followed by the code in parentheses. Unknown codes such as 10
    // and 46 give an empty name, which leaves " (10)".
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "BASS_OK (0)"},
        {5, "BASS_ERROR_HANDLE (5)"},
        {10, " (10)"},
        {41, "BASS_ERROR_FILEFORM (41)"},
        {45, "BASS_ERROR_ENDED (45)"},
        {-1, "BASS_ERROR_UNKNOWN (-1)"},
        {46, " (46)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BassErrorText(c.code), c.text) << c.code;
}

TEST(BassErrorText, MinusSevenReportsTheLibrarysLastError)
{
    // Freeing a handle that was never created fails and leaves the library's last error at 5. Code
    // -7 therefore yields the text for code 5.
    EXPECT_EQ(BASS_StreamFree(0xDEADBEEF), 0);
    EXPECT_EQ(BassErrorText(-7), BassErrorText(BASS_ErrorGetCode()));
    EXPECT_EQ(BassErrorText(-7), "BASS_ERROR_HANDLE (5)");
}

TEST(BassMessages, BothRowsEndInCrLf)
{
    // Row 0 holds the English texts and row 1 the Russian ones. Every entry ends in CR LF so the
    // file name can be appended on a new line.
    EXPECT_STREQ(BassMessages[0][0], "Unknown file type\r\n");
    EXPECT_STREQ(BassMessages[0][1], "File is not exists\r\n");
    EXPECT_STREQ(BassMessages[0][2], "Stream is not created\r\n");
    EXPECT_STREQ(BassMessages[0][3], "Play the Stream Error\r\n");
    EXPECT_STREQ(BassMessages[1][0], "Неизвестный формат файла\r\n");
    EXPECT_STREQ(BassMessages[1][1], "Файл не найден\r\n");
    EXPECT_STREQ(BassMessages[1][2], "Не удалось создать поток\r\n");
    EXPECT_STREQ(BassMessages[1][3], "Не удалось запустить воспроизведение\r\n");
    EXPECT_EQ(BassLanguage, 0);
}

TEST(SplitFileName, GivesLowerCasePrefixAndExtension)
{
    // The extension is taken from the last dot after the last slash, lower-cased with its dot. The
    // prefix is the first four characters, with ASCII lower-cased, and "Ёлка" shows that UTF-8
    // letters count as one character each and stay unchanged. Names under four characters fail.
    const struct {
        const char* name;
        bool ok;
        const char* ext;
        const char* prefix;
    } cases[] = {
        {"/Music/Track.MP3", true, ".mp3", "/mus"},
        {"HTTP://radio/stream", true, "", "http"},
        {"a.b/noext", true, "", "a.b/"},
        {"song.tar.OGG", true, ".ogg", "song"},
        {"Ёлка.wav", true, ".wav", "Ёлка"}, // four letters, eight bytes
        {"x.m", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        // Seeding both outputs shows that a failing call leaves the extension unwritten.
        std::string ext = "untouched", prefix = "untouched";
        EXPECT_EQ(SplitFileName(c.name, ext, prefix), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(ext, c.ext) << c.name;
            EXPECT_EQ(prefix, c.prefix) << c.name;
        } else {
            EXPECT_EQ(ext, "untouched");
        }
    }
}

TEST(TitleFromMetadata, CutsTheTitleBetweenTheQuotes)
{
    const std::string url = "http://127.0.0.1:8000/live";
    // A returned value is the new title, and nullopt means keep the current one. An empty title,
    // one that trims to a single letter, and null metadata all fall back to the address. Non-UTF-8
    // text is converted, as with \xE9 becoming é.
    const struct {
        const char* text;
        bool utf8;
        std::optional<std::string> title;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
        {"StreamTitle='It's here';", true, "It's here"}, // a quote inside the title stays
        {"StreamTitle='Кино - Группа крови';", true, "Кино - Группа крови"},
        {"StreamTitle='Caf\xE9';", false, "Café"}, // ANSI text
        {"StreamTitle='';", true, url}, // empty title: the address
        {"StreamTitle=' x ';", true, url}, // one letter after trimming
        {"StreamUrl='x';", true, std::nullopt}, // no title: no change at all
        {nullptr, true, url}, // no metadata yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TitleFromMetadata(c.text, c.utf8, url), c.title) << (c.text ? c.text : "(null)");
    }
}

TEST(FindFiles, MatchesThePatternAndKeepsOrClearsTheList)
{
    const vu2::test::TempFolder folder("vu2-findfiles");
    const std::filesystem::path& dir = folder.Path();
    // A directory whose name matches the pattern must be skipped.
    std::filesystem::create_directories(dir / "bassdir.so"); // a folder never counts
    for (const char* name : {"bassflac.so", "bass.so", "libbass.so", "bassx.so.1", "notes.txt"}) {
        std::ofstream(dir / name) << "x";
    }
    std::vector<std::string> list{"old"};
    // With true, the existing "old" entry is kept. The pattern must match the whole bare name, so
    // "libbass.so" and "bassx.so.1" stay out. Sorting is needed because the order in which the
    // folder is read is not fixed.
    FindFiles(dir.string() + "/", "bass*.so", list, true);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"bass.so", "bassflac.so", "old"}));

    // The folder works without a trailing slash too, and false clears the list before the search.
    FindFiles(dir.string(), "*.t?t", list, false);
    EXPECT_EQ(list, (std::vector<std::string>{"notes.txt"}));
}

TEST(TIntList, AddsFindsReadsWritesAndRemembersTheLastSearch)
{
    // Add returns the new index, and duplicates are kept. indexOf returns the first match and
    // records it in lastind, which is -1 after a miss. Rc and Wc throw std::out_of_range outside 0
    // to Count() - 1, and Delete shifts later elements down.
    TIntList list;
    EXPECT_EQ(list.Add(32), 0);
    EXPECT_EQ(list.Add(64), 1);
    EXPECT_EQ(list.Add(32), 2);
    EXPECT_EQ(list.indexOf(32), 0); // the first of equal elements
    EXPECT_EQ(list.lastind, 0);
    EXPECT_EQ(list.indexOf(64), 1);
    EXPECT_EQ(list.lastind, 1);
    EXPECT_EQ(list.indexOf(7), -1);
    EXPECT_EQ(list.lastind, -1);

    list.Wc(1, -6);
    EXPECT_EQ(list.Rc(1), -6);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Rc(0), -6);
    EXPECT_THROW(list.Rc(2), std::out_of_range);
    EXPECT_THROW(list.Wc(-1, 0), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace vu2::audio
