#pragma once
// What the disc suites share: a private folder with the generated sample
// disc, running outside tools, and whole files as bytes.
#include "base/Stream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vu2::test {

namespace fs = std::filesystem;

inline std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its exit status and what it printed on stdout.
inline std::pair<int, std::string> Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
        return {-1, out};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline bool HaveTool(const std::string& name)
{
    return Shell("command -v " + name).first == 0;
}

class DiscFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = MakeTempFolder("vu2vu-disc");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // The sample files, PS1_SAMPLE.cue among them, in this test's folder.
    void MakeSamples()
    {
        ASSERT_EQ(Shell(Quoted(MAKE_SAMPLES) + " " + Quoted(m_dir.string()) + " >/dev/null").first, 0);
    }
    // Names in the folder, to see that no temporary file was left behind.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    fs::path m_dir;
};

} // namespace vu2::test
