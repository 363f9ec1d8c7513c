/*
 * Tests how the Option page's settings are kept. SettingsWork loads an INI file into a fake set of
 * controls and saves them back at close; IniFile reads and writes single keys; IniLookup and
 * IniAssign work on the text directly; SettingsFolder chooses where Settings.ini lives. Each
 * fixture test gets a fresh temporary folder, and every helper works on its Settings.ini path.
 * Start follows the window's start-up order, and a save followed by a free acts as closing the
 * window. On POSIX, checks that expect a permission refusal run through AsOrdinaryUser, so a run
 * as root still sees the refusal.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "settings/IniFile.h"
#include "settings/IniText.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsWork.h"

namespace fs = std::filesystem;
using vu2::IniFile;
using vu2::IniWriteError;
using vu2::OptionBox;
using vu2::OptionCombo;
using vu2::SettingsWork;

namespace {

#ifdef _WIN32
// Newline used for lines the code under test creates itself, as the Windows-only expectation for a
// new file shows; expected texts built with Lines follow it.
const std::string kNewLine = "\r\n";
#else
const std::string kNewLine = "\n";
#endif

// Ends every line with kNewLine, the last one included, so Lines({"a", "b"}) on POSIX gives
// "a\nb\n".
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + kNewLine;
    return text;
}

// The exact bytes WriteDefaultSettings is expected to produce, in this key order; later tests
// compare whole files against it.
const std::string kDefaultFile = Lines(
    {"[Option]", "Backup=1", "Delete Backup=0", "Stretch Image=1", "EDLZ=1", "Game=1", "Platform=0", "Style=Carbon"});

// The Option page as designed: boxes unchecked, "Vortani 2", "PC", no style.
struct FakeControls : vu2::OptionControls {
    // Checked uses at(), so asking about a box missing from this map would throw rather than add
    // it.
    std::map<OptionBox, bool> boxes{
        {OptionBox::Bak, false}, {OptionBox::DBak, false}, {OptionBox::CheckBox3, false}, {OptionBox::EDLZ, false}};
    // ItemCount reports two items for every combo, which is the range a stored Platform=7 falls
    // outside in the cases below.
    std::map<OptionCombo, int> index{{OptionCombo::GameSel, 1}, {OptionCombo::Mode, 0}};
    std::vector<std::string> styles{"Windows", "Carbon"};
    // -1 means no style is selected, so StyleText is empty; a save from this state writes "Style="
    // with no value.
    int styleIndex = -1;
    // Records each ActivateStyle call in order, so a test can tell both which style was applied
    // and how many times.
    std::vector<std::string> activated;

    bool Checked(OptionBox b) const override { return boxes.at(b); }
    void SetChecked(OptionBox b, bool on) override { boxes[b] = on; }
    int ItemIndex(OptionCombo c) const override { return index.at(c); }
    int ItemCount(OptionCombo) const override { return 2; }
    void SetItemIndex(OptionCombo c, int i) override { index[c] = i; }
    std::vector<std::string> StyleItems() const override { return styles; }
    int StyleIndex() const override { return styleIndex; }
    void SetStyleIndex(int i) override { styleIndex = i; }
    std::string StyleText() const override
    {
        return styleIndex >= 0 ? styles[static_cast<std::size_t>(styleIndex)] : std::string();
    }
    void ActivateStyle(const std::string& name) override { activated.push_back(name); }
};

class SettingsTest : public testing::Test {
protected:
#ifndef _WIN32
    // Runs `body` as an ordinary user, so that permission refusals are seen
    // even when the tests run as root (as CI does): there in a child process
    // that gives root up for user and group 65534, after handing it the folder.
    void AsOrdinaryUser(const std::function<void()>& body)
    {
        // Without root the refusals already happen, so the body runs in this process.
        if (::geteuid() != 0) {
            body();
            return;
        }
        constexpr uid_t kUser = 65534;
        constexpr gid_t kGroup = 65534;
        // Gives the test folder to user 65534, so that once the child has dropped root it can
        // still create and change files there.
        ASSERT_EQ(::chown(m_dir.c_str(), kUser, kGroup), 0) << std::strerror(errno);
        // Flushes before fork so that output still buffered is not printed a second time by the
        // child.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1) << std::strerror(errno);
        if (child == 0) {
            // setgroups needs root and setgid must come before setuid, because once the user is
            // changed the process can no longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0)
                std::_Exit(kCannotBecomeUser);
            // A private temporary folder (TMPDIR) may be closed to that user.
            if (::access(m_dir.c_str(), W_OK | X_OK) != 0)
                std::_Exit(kCannotBecomeUser);
            body();
            std::fflush(stdout);
            std::fflush(stderr);
            // _Exit skips destructors and exit handlers, leaving the fixture and the test
            // framework to the parent; the child's result reaches the parent only through this
            // exit code.
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
        ASSERT_TRUE(WIFEXITED(status)) << "the run as user 65534 ended with status " << status;
        // Code 77 means the child could not become that user or use the folder, which is reported
        // as a skip rather than a failure.
        if (WEXITSTATUS(status) == kCannotBecomeUser)
            GTEST_SKIP() << "no ordinary user can work in " << m_dir << ", and root writes regardless of permissions";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed as user 65534 (their messages are above)";
    }
    // Kept apart from 0 and 1, the codes the child uses to report its own checks.
    static constexpr int kCannotBecomeUser = 77;
#endif

    void Put(const std::string& text) const
    {
        // Binary mode writes the text byte for byte, so the CRLF and missing-newline cases get
        // exactly the bytes they state.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    std::string Get() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Lets tests prove that no temporary or extra file is left beside Settings.ini; they compare
    // it only with one-entry lists, so directory order does not matter.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The window's start-up order.
    void Start(SettingsWork& work, FakeControls& controls) const
    {
        // A failed first load (no file) leads to writing the defaults, freeing what was loaded,
        // and loading again, so the controls end up with the defaults.
        work.SetSettingsPath(m_path);
        if (!work.LoadSettings(controls)) {
            work.WriteDefaultSettings();
            work.FreeSettings();
            work.LoadSettings(controls);
        }
    }
    // Start, then close the window without touching anything.
    std::string StartAndClose() const
    {
        SettingsWork work;
        FakeControls controls;
        Start(work, controls);
        work.SaveSettings(controls);
        work.FreeSettings();
        return Get();
    }

    // Declared before m_dir and m_path, which are both derived from it and so must be initialised
    // after it.
    vu2::test::TempFolder m_folder{"vu2-settings"};
    fs::path m_dir = m_folder.Path();
    std::string m_path = (m_dir / "Settings.ini").string();
};

TEST_F(SettingsTest, FirstStartCreatesDefaultsAndAppliesThem)
{
    SettingsWork work;
    FakeControls controls;
    work.SetSettingsPath(m_path);

    // With no file the load fails, creates nothing and leaves the controls and style untouched.
    EXPECT_FALSE(work.LoadSettings(controls));
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_FALSE(controls.boxes[OptionBox::Bak]);
    EXPECT_TRUE(controls.activated.empty());

    work.WriteDefaultSettings();
    work.FreeSettings();
    ASSERT_TRUE(work.LoadSettings(controls));
    EXPECT_EQ(Get(), kDefaultFile);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Settings.ini"});

    // The defaults map onto the controls: Backup to Bak, Delete Backup to DBak, Stretch Image to
    // CheckBox3, Game to GameSel and Platform to Mode, and Style=Carbon selects item 1 and
    // activates it once.
    EXPECT_TRUE(controls.boxes[OptionBox::Bak]);
    EXPECT_FALSE(controls.boxes[OptionBox::DBak]);
    EXPECT_TRUE(controls.boxes[OptionBox::CheckBox3]);
    EXPECT_TRUE(controls.boxes[OptionBox::EDLZ]);
    EXPECT_EQ(controls.index[OptionCombo::GameSel], 1);
    EXPECT_EQ(controls.index[OptionCombo::Mode], 0);
    EXPECT_EQ(controls.styleIndex, 1);
    EXPECT_EQ(controls.activated, std::vector<std::string>{"Carbon"});

    // Saving controls that still hold what was loaded must give back the very same bytes.
    work.SaveSettings(controls);
    work.FreeSettings();
    EXPECT_EQ(Get(), kDefaultFile);
}

TEST_F(SettingsTest, MissingKeysTakeDefaultsAndAreAllWrittenAtClose)
{
    // Only Backup is present, so every other key must come from the same defaults kDefaultFile
    // holds.
    Put("[Option]\nBackup=0"); // no line break after the last line either
    SettingsWork work;
    FakeControls controls;
    Start(work, controls);

    EXPECT_FALSE(controls.boxes[OptionBox::Bak]);
    EXPECT_FALSE(controls.boxes[OptionBox::DBak]);
    EXPECT_TRUE(controls.boxes[OptionBox::CheckBox3]);
    EXPECT_TRUE(controls.boxes[OptionBox::EDLZ]);
    EXPECT_EQ(controls.index[OptionCombo::GameSel], 1);
    EXPECT_EQ(controls.index[OptionCombo::Mode], 0);
    EXPECT_EQ(controls.activated, std::vector<std::string>{"Carbon"});

    work.SaveSettings(controls);
    work.FreeSettings();
    // The existing lines keep their "\n" and gain the missing final line break; the missing keys
    // follow in default order.
    EXPECT_EQ(Get(),
        "[Option]\nBackup=0\n"
            + Lines({"Delete Backup=0", "Stretch Image=1", "EDLZ=1", "Game=1", "Platform=0", "Style=Carbon"}));
}

TEST_F(SettingsTest, StoredValuesReachTheControlsAndComeBackAtClose)
{
    struct Case {
        const char* line; // the one line after [Option]
        const char* saved; // that key's line after close
        void (*check)(const FakeControls&);
    };
    // Any nonzero integer checks a box and is saved as 1 (-3 gives 1), and 0x0 or 0X0 is read as
    // zero. A non-number such as PC keeps the default 1. Platform=7 lies outside the two items and
    // becomes -1, which is then saved as -1. An unknown or empty style selects item 0.
    const Case cases[] = {
        {"EDLZ=yes", "EDLZ=1", [](const FakeControls& c) { EXPECT_TRUE(c.boxes.at(OptionBox::EDLZ)); }},
        {"Backup=0x0", "Backup=0", [](const FakeControls& c) { EXPECT_FALSE(c.boxes.at(OptionBox::Bak)); }},
        {"Delete Backup=-3", "Delete Backup=1",
            [](const FakeControls& c) { EXPECT_TRUE(c.boxes.at(OptionBox::DBak)); }},
        {"Game=0X0", "Game=0", [](const FakeControls& c) { EXPECT_EQ(c.index.at(OptionCombo::GameSel), 0); }},
        {"Game=PC", "Game=1", [](const FakeControls& c) { EXPECT_EQ(c.index.at(OptionCombo::GameSel), 1); }},
        {"Platform=0x1", "Platform=1", [](const FakeControls& c) { EXPECT_EQ(c.index.at(OptionCombo::Mode), 1); }},
        {"Platform=7", "Platform=-1", [](const FakeControls& c) { EXPECT_EQ(c.index.at(OptionCombo::Mode), -1); }},
        {"Platform=-1", "Platform=-1", [](const FakeControls& c) { EXPECT_EQ(c.index.at(OptionCombo::Mode), -1); }},
        {"Style=Windows", "Style=Windows",
            [](const FakeControls& c) {
                EXPECT_EQ(c.styleIndex, 0);
                EXPECT_EQ(c.activated, std::vector<std::string>{"Windows"});
            }},
        {"Style=Nope", "Style=Windows",
            [](const FakeControls& c) {
                EXPECT_EQ(c.styleIndex, 0);
                EXPECT_EQ(c.activated, std::vector<std::string>{"Windows"});
            }},
        {"Style=", "Style=Windows", [](const FakeControls& c) { EXPECT_EQ(c.styleIndex, 0); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        Put(std::string("[Option]\n") + test.line + "\n");
        SettingsWork work;
        FakeControls controls;
        Start(work, controls);
        test.check(controls);
        work.SaveSettings(controls);
        work.FreeSettings();
        // Looks for the saved line as a whole line between line breaks, which holds because Put
        // wrote "\n" endings.
        EXPECT_NE(Get().find(std::string("\n") + test.saved + "\n"), std::string::npos) << Get();
    }
}

// The window's PlayStation sample rate is kept in Hz; a first start writes
// no key for it, and a rate the window does not offer changes nothing.
TEST_F(SettingsTest, ThePlayStationSampleRateIsKeptAsARate)
{
    struct RateControls : FakeControls {
        int rate = 22050;
        int SampleRate() const override { return rate; }
        // Leaves the rate unchanged for 12345, so that case checks that a rate the window refuses
        // keeps 22050.
        void SetSampleRate(int r) override { rate = r == 12345 ? rate : r; }
    };
    for (const auto& [stored, loaded] :
        {std::pair<const char*, int>{"", 22050}, {"32000", 32000}, {"12345", 22050}, {"-5", 22050}, {"fast", 22050}}) {
        SCOPED_TRACE(stored);
        // The empty case starts from kDefaultFile, which has no rate key. A missing, refused,
        // negative or non-numeric value all load as 22050, and that rate is written at close.
        Put(*stored ? std::string("[Option]\nPlayStation Sample Rate=") + stored + "\n" : kDefaultFile);
        SettingsWork work;
        RateControls controls;
        Start(work, controls);
        EXPECT_EQ(controls.rate, loaded);
        work.SaveSettings(controls);
        work.FreeSettings();
        EXPECT_NE(Get().find("\nPlayStation Sample Rate=" + std::to_string(loaded) + "\n"), std::string::npos) << Get();
    }
}

TEST_F(SettingsTest, SaveLeavesEverythingElseAsItWas)
{
    // CRLF as a Windows editor leaves it; other keys, a duplicate of the
    // section further down, comments and spacing must all survive.
    const std::string before = "; written by hand\r\n"
                               "[Other]\r\n"
                               "Backup=5\r\n"
                               "\r\n"
                               "[option]\r\n"
                               "  backup = 1 \r\n"
                               "Extra Key=keep me\r\n"
                               ";Game=0\r\n"
                               "STYLE=carbon\r\n"
                               "\r\n"
                               "[Tail]\r\n"
                               "x=1\r\n"
                               "[Option]\r\n"
                               "Game=0\r\n";
    Put(before);
    SettingsWork work;
    FakeControls controls;
    Start(work, controls);
    // Section and key names match regardless of case, and the spaces around "backup = 1 " are
    // trimmed.
    EXPECT_TRUE(controls.boxes[OptionBox::Bak]);
    // GameSel keeps its default 1, because the commented line and the later [Option] section are
    // both ignored.
    EXPECT_EQ(controls.index[OptionCombo::GameSel], 1); // neither the comment nor the later section counts
    EXPECT_EQ(controls.activated, std::vector<std::string>{"Carbon"});

    controls.boxes[OptionBox::Bak] = false;
    work.SaveSettings(controls);
    work.FreeSettings();
    // Only the first [option] section changes. Backup and STYLE are rewritten in their own
    // spelling with bare values, and carbon becomes Carbon. The missing keys go after that
    // section's last key, before its blank line, and every line keeps the file's CRLF.
    EXPECT_EQ(Get(),
        "; written by hand\r\n"
        "[Other]\r\n"
        "Backup=5\r\n"
        "\r\n"
        "[option]\r\n"
        "Backup=0\r\n"
        "Extra Key=keep me\r\n"
        ";Game=0\r\n"
        "Style=Carbon\r\n"
        "Delete Backup=0\r\n"
        "Stretch Image=1\r\n"
        "EDLZ=1\r\n"
        "Game=1\r\n"
        "Platform=0\r\n"
        "\r\n"
        "[Tail]\r\n"
        "x=1\r\n"
        "[Option]\r\n"
        "Game=0\r\n");
}

TEST_F(SettingsTest, RefusedWriteNamesTheFileAndLeavesNoTemporaryFile)
{
    // Settings.ini being a folder refuses the write even for root.
    fs::create_directory(m_path);
    SettingsWork work;
    FakeControls controls;
    work.SetSettingsPath(m_path);
    EXPECT_FALSE(work.LoadSettings(controls));
    try {
        work.WriteDefaultSettings();
        FAIL() << "the write went through";
    } catch (const IniWriteError& e) {
        // The message names the full path that could not be written.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + m_path);
    }
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Settings.ini"});
    // The folder named Settings.ini is still empty, so nothing was written inside it either.
    EXPECT_TRUE(fs::is_empty(m_path));

    // The window still closes: the save fails the same way, the free does not.
    EXPECT_THROW(work.SaveSettings(controls), IniWriteError);
    work.FreeSettings();

    // Once the way is clear the same object saves again.
    fs::remove(m_path);
    // This save uses the fake's initial state, because no load ever succeeded: boxes unchecked,
    // Game=1, Platform=0 and an empty style.
    work.SaveSettings(controls);
    EXPECT_EQ(Get(),
        Lines({"[Option]", "Backup=0", "Delete Backup=0", "Stretch Image=0", "EDLZ=0", "Game=1", "Platform=0",
            "Style="}));
}

TEST_F(SettingsTest, WriteIntoMissingFolderIsRefused)
{
    const std::string path = (m_dir / "gone" / "Settings.ini").string();
    IniFile file(path);
    try {
        file.WriteBool("Option", "Backup", true);
        FAIL() << "the write went through";
    } catch (const IniWriteError& e) {
        // The write creates no folder on the way, so the test folder stays empty.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_TRUE(fs::is_empty(m_dir));
}

#ifndef _WIN32
TEST_F(SettingsTest, ReadOnlyFolderOrFileIsRefusedAndKeptIntact)
{
    AsOrdinaryUser([this] {
        Put(kDefaultFile);

        // A file only its owner may read refuses the write.
        fs::permissions(m_path, fs::perms::owner_read);
        EXPECT_THROW(IniFile(m_path).WriteBool("Option", "Backup", false), IniWriteError);
        fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write);

        // With the file writable again but its folder closed to writing, the write is still
        // refused with the same message.
        fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
        try {
            IniFile(m_path).WriteBool("Option", "Backup", false);
            FAIL() << "the write went through";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + m_path);
        }
        fs::permissions(m_dir, fs::perms::owner_all);

        // Neither refusal changed the file or left another file beside it.
        EXPECT_EQ(Get(), kDefaultFile);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Settings.ini"});
    });
}

TEST_F(SettingsTest, RewriteKeepsTheFilesPermissions)
{
    Put(kDefaultFile);
    const auto mode = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(m_path, mode);
    IniFile(m_path).WriteBool("Option", "Backup", false);
    // After the rewrite the file still has mode 0600 rather than a mode of its own.
    EXPECT_EQ(fs::status(m_path).permissions(), mode);
}
#endif

TEST_F(SettingsTest, IniWritesTouchOnlyTheirLine)
{
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // From the top the cases show these rules. A new file gets the section. Names match regardless
    // of case, and the key takes the given spelling. A missing final newline is added. A new key
    // goes after the section's last key, before the blank line and the next section's comment. A
    // key above any section is not found, so a new section is appended. CRLF and a leading UTF-8
    // byte-order mark are kept. "[ A ]" matches A, and only the first such section changes.
    const Case cases[] = {
        {"", "A", "k", "v", "[A]\nk=v\n"},
        {"[A]\nk=1\n", "a", "K", "2", "[A]\nK=2\n"},
        {"[A]\nk=1", "A", "n", "2", "[A]\nk=1\nn=2\n"},
        {"[A]\nk=1\n\n; about B\n[B]\n", "A", "n", "2", "[A]\nk=1\nn=2\n\n; about B\n[B]\n"},
        {"k=1\n[B]\nx=1\n", "C", "k", "2", "k=1\n[B]\nx=1\n[C]\nk=2\n"},
        {"[A]\r\nk=1\r\n", "A", "n", "2", "[A]\r\nk=1\r\nn=2\r\n"},
        {"\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
        {"[ A ]\nk=1\n[A]\nk=2\n", "A", "k", "3", "[ A ]\nk=3\n[A]\nk=2\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.before);
        fs::remove(m_path);
        if (*test.before)
            Put(test.before);
        IniFile(m_path).WriteString(test.section, test.key, test.value);
        std::string expected = test.after;
#ifdef _WIN32
        // On Windows a new file is written with CRLF.
        if (!*test.before)
            expected = "[A]\r\nk=v\r\n";
#endif
        EXPECT_EQ(Get(), expected);
    }
    // A value holding a line break is rejected with invalid_argument, since it would split into
    // two lines.
    EXPECT_THROW(IniFile(m_path).WriteString("A", "k", "two\nlines"), std::invalid_argument);
}

TEST_F(SettingsTest, IniReads)
{
    // With no file at all, the default comes back.
    EXPECT_EQ(IniFile(m_path).ReadString("A", "k", "none"), "none"); // no file at all

    Put("x=0\n[A]\n;k=0\n k = hello world \nempty=\n[B]\nj=1\n");
    const IniFile file(m_path);
    // The commented ";k=0" is skipped, and " k = hello world " is trimmed at both ends but keeps
    // its inner space.
    EXPECT_EQ(file.ReadString("a", "K", "none"), "hello world");
    EXPECT_EQ(file.ReadString("A", "empty", "none"), "");
    EXPECT_EQ(file.ReadString("A", "j", "none"), "none");
    // A key above the first section is not found even under an empty section name.
    EXPECT_EQ(file.ReadString("", "x", "none"), "none");
    // An empty value gives the default for an integer, though ReadString returns it as "".
    EXPECT_EQ(file.ReadInteger("A", "empty", 9), 9);
    EXPECT_TRUE(file.ReadBool("A", "missing", true));
    EXPECT_FALSE(file.ReadBool("A", "missing", false));

    // Decimal values may carry one sign, and a leading zero stays decimal (08 is 8). Hex needs 0x
    // or 0X and digits only. Both have to fit 32 bits. Anything out of range, only partly numeric,
    // or with a sign after the prefix falls back to -5, and a leading tab is trimmed.
    const std::pair<const char*, int> numbers[] = {
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {"08", 8},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x0", 0},
        {"0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"0x7FFFFFFF", INT_MAX},
        {"0x80000000", -5},
        {"2147483648", -5},
        {"0x", -5},
        {"0x-1", -5},
        {"0x+1", -5},
        {"0x1g", -5},
        {"+-1", -5},
        {"--1", -5},
        {"12abc", -5},
        {"1.5", -5},
        {"1 2", -5},
        {"yes", -5},
        {"\t7", 7},
    };
    for (const auto& [text, expected] : numbers) {
        SCOPED_TRACE(text);
        // CRLF lines check that the CR is never taken as part of the number.
        Put(std::string("[A]\r\nn=") + text + "\r\n");
        EXPECT_EQ(IniFile(m_path).ReadInteger("A", "n", -5), expected);
    }
}

#ifndef _WIN32
// Where Settings.ini goes: beside the program when its folder may be written,
// else the XDG configuration folder, created on the way.
TEST_F(SettingsTest, LocationFollowsTheProgramFolderThenXdg)
{
    const std::string program = (m_dir / "bin").string();
    // Never created, so its folder can never be written, whoever runs the test.
    const std::string gone = (m_dir / "no-such-bin").string(); // never writable, even for root
    const std::string home = (m_dir / "home").string();
    const std::string xdg = (m_dir / "xdg").string();
    fs::create_directories(program);
    struct Case {
        const char* what;
        std::string programFolder;
        const char* xdgConfigHome;
        std::string expected;
    };
    // A writable program folder is used as it is. Otherwise an absolute XDG_CONFIG_HOME gains
    // "/vu2vu". If that variable is unset, empty or relative, "~/.config/vu2vu" under the given
    // home is used instead.
    const Case cases[] = {
        {"portable", program, xdg.c_str(), program},
        {"XDG_CONFIG_HOME", gone, xdg.c_str(), xdg + "/vu2vu"},
        {"unset: ~/.config", gone, nullptr, home + "/.config/vu2vu"},
        {"empty: ~/.config", gone, "", home + "/.config/vu2vu"},
        {"relative is ignored", gone, "rel/xdg", home + "/.config/vu2vu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = vu2::SettingsFolder(c.programFolder, c.xdgConfigHome, home.c_str());
        EXPECT_EQ(folder, c.expected);
        // The folder chosen must exist afterwards, having been created on the way when it was
        // missing.
        EXPECT_TRUE(fs::is_directory(folder));
    }
    // Neither the unwritable program folder nor the relative XDG path is created, not even
    // relative to the working folder.
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists("rel"));
}

// An installed copy: the program's folder is read-only for the user, so the
// first start lands in the configuration folder with the defaults.
TEST_F(SettingsTest, InstalledProgramKeepsItsOptionsInTheConfigFolder)
{
    AsOrdinaryUser([this] {
        const fs::path program = m_dir / "bin";
        fs::create_directories(program);
        // Read and enter only, so the program folder cannot be written.
        fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string home = (m_dir / "home").string();
        SettingsWork work;
        work.SetSettingsPath(vu2::SettingsFolder(program.string(), nullptr, home.c_str()) + "/Settings.ini");
        FakeControls controls;
        ASSERT_FALSE(work.LoadSettings(controls));
        work.WriteDefaultSettings();
        work.FreeSettings();
        EXPECT_TRUE(work.LoadSettings(controls));
        // Nothing was written beside the program; the defaults landed under home's .config/vu2vu.
        EXPECT_TRUE(fs::is_empty(program));
        std::ifstream in(home + "/.config/vu2vu/Settings.ini", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), kDefaultFile);
        // Gives the owner full rights on bin again before leaving the body.
        fs::permissions(program, fs::perms::owner_all);
    });
}
#endif

} // namespace

namespace vu2 {
namespace {

// A file cut after the CR of its last CRLF: the CR is no part of the value,
// and a key added after that line starts a line of its own.
TEST(IniText, CutCrLfAtTheEndEndsTheLastLine)
{
    const std::string cut = "[Option]\r\nGame=1\r";
    // The CR that ends the cut file is not part of the value.
    EXPECT_EQ(IniLookup(cut, "Option", "Game"), "1");
    const std::string written = IniAssign(cut, "Option", "Platform", "0", "\n");
    // The file's CRLF endings are followed, although "\n" is passed, so the cut line is completed
    // to CRLF and the new key gets CRLF too.
    EXPECT_EQ(written, "[Option]\r\nGame=1\r\nPlatform=0\r\n");
    // Here no complete CRLF appears, so the cut line is closed with an LF and the new section uses
    // the newline passed in.
    EXPECT_EQ(IniAssign("Game=1\r", "Option", "Style", "Carbon", "\n"), "Game=1\r\n[Option]\nStyle=Carbon\n");
}

} // namespace
} // namespace vu2
