// Whole-file copies of sparse files: the bytes that hold data are copied, the
// holes stay holes, and the copy has the source's size, trailing hole included.
#include "base/FileCopy.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vu2 {
namespace {

struct Stretch {
    int64_t At;
    size_t Size;
};

struct SparseCase {
    const char* Name;
    int64_t Size;
    std::vector<Stretch> Data;
};

void PrintTo(const SparseCase& c, std::ostream* os)
{
    *os << c.Name;
}

int64_t Allocated(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return int64_t{st.st_blocks} * 512;
}

class SparseCopy : public testing::TestWithParam<SparseCase> { };

TEST_P(SparseCopy, KeepsTheDataAndTheHoles)
{
    const SparseCase& c = GetParam();
    const test::TempFolder dir("vu2vu-file-copy");
    const std::string from = (dir / "from").string(), to = (dir / "to").string();
    {
        FileStream source(from, FileStream::Mode::CreateNew);
        source.SetSize(c.Size);
        uint8_t seed = 1;
        for (const Stretch& s : c.Data) {
            source.Seek(s.At);
            source.WriteBuffer(test::Pattern(s.Size, seed++));
        }
    }
    if (Allocated(from) > c.Size / 4)
        GTEST_SKIP() << "the file system here keeps no holes (" << Allocated(from) << " bytes allocated for " << c.Size
                     << ")";

    {
        FileStream source(from, FileStream::Mode::OpenRead);
        FileStream copy(to, FileStream::Mode::CreateNew);
        CopyWholeFile(source, copy, source.Size());
        copy.Close();
    }

    FileStream source(from, FileStream::Mode::OpenRead), copy(to, FileStream::Mode::OpenRead);
    ASSERT_EQ(copy.Size(), c.Size);
    for (const Stretch& s : c.Data)
        EXPECT_EQ(
            ReadRange(copy, s.At, static_cast<int64_t>(s.Size)), ReadRange(source, s.At, static_cast<int64_t>(s.Size)))
            << "at " << s.At;
    // Just before and after each stretch, where the holes begin and end.
    for (const Stretch& s : c.Data)
        for (const int64_t at : {s.At - 4096, s.At + static_cast<int64_t>(s.Size) + 4096})
            if (at >= 0 && at + 16 <= c.Size) {
                EXPECT_EQ(ReadRange(copy, at, 16), Bytes(16, 0)) << "at " << at;
            }
    EXPECT_LT(Allocated(to), Allocated(from) + (int64_t{1} << 20)) << "the holes were filled";
}

constexpr int64_t kGiB = int64_t{1} << 30;

INSTANTIATE_TEST_SUITE_P(Files, SparseCopy,
    testing::Values(SparseCase{"HolesAroundTwoStretches", kGiB, {{64 << 10, 100000}, {700 << 20, 50000}}},
        // Data at both ends, a hole between, stretches not on page boundaries.
        SparseCase{"DataAtBothEnds", kGiB + 1234, {{0, 5000}, {300 << 20, 70001}, {kGiB + 1234 - 777, 777}}}),
    [](const testing::TestParamInfo<SparseCase>& param) { return std::string(param.param.Name); });

} // namespace
} // namespace vu2
