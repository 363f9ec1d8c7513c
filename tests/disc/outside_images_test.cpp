// Replacing files in images that tools we did not write mastered
// (genisoimage and xorriso, with Rock Ridge and Joliet names, XA records, an
// empty file, a hard-linked pair, a folder of several sectors, a deep path),
// as 2048-byte images and in raw Mode 1 and Mode 2 sectors. After every
// replace, isoinfo (both trees), xorriso and 7z must find every other name
// with its old bytes and the replaced name with the new ones.
#include "DiscTestSupport.h"
#include "RawSectors.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"
#include "disc/DiscReplace.h"
#include "tests/support/SampleData.h"

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace vu2::test {
namespace {

// A fixture file, written without the flushes of a user's file.
void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes under each name a reader gives; names compared without case and version.
using Named = std::map<std::string, Bytes>;

std::string Key(std::string path)
{
    if (const size_t semi = path.rfind(';'); semi != std::string::npos && path.find('/', semi) == std::string::npos)
        path.resize(semi);
    if (!path.empty() && path.back() == '.')
        path.pop_back();
    for (char& c : path)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

void Put(Named& named, const std::string& path, Bytes bytes)
{
    std::string key = Key(path);
    while (named.count(key))
        key += "#";
    named.emplace(key, std::move(bytes));
}

// Every file isoinfo lists, with the bytes at the place and size it lists.
Named ListedByIsoinfo(const std::string& iso, const Bytes& image, bool joliet)
{
    const auto [status, text] = Shell(std::string("isoinfo ") + (joliet ? "-J " : "") + "-l -i " + Quoted(iso));
    EXPECT_EQ(status, 0);
    static const std::regex kLine(
        R"(^(\S)\S{9}\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\S+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s\s(.*?)\s*$)");
    Named named;
    std::istringstream lines(text);
    std::string line, folder;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            folder = line.substr(21);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, kLine) || m[1] == "d")
            continue;
        const uint64_t size = std::stoull(m[2]), at = std::stoull(m[3]) * 2048;
        Bytes bytes;
        if (at + size <= image.size())
            bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                image.begin() + static_cast<std::ptrdiff_t>(at + size));
        else
            bytes.assign({'?'});
        Put(named, folder + m[4].str(), std::move(bytes));
    }
    return named;
}

// Every file a tool extracts into `dir`.
Named Extracted(const std::string& command, const fs::path& dir)
{
    fs::remove_all(dir);
    EXPECT_EQ(Shell(command).first, 0) << command;
    Shell("chmod -R u+rwX " + Quoted(dir.string()));
    Named named;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            Put(named, "/" + fs::relative(e.path(), dir).string(), ReadWholeFile(e.path().string()));
    return named;
}

struct Views {
    Named Primary, Joliet, Xorriso, SevenZip;
};

Views ReadByOutsideTools(const std::string& iso, const fs::path& scratch)
{
    const Bytes image = ReadWholeFile(iso);
    Views v;
    v.Primary = ListedByIsoinfo(iso, image, false);
    v.Joliet = ListedByIsoinfo(iso, image, true);
    v.Xorriso = Extracted(
        "xorriso -osirrox on -indev " + Quoted(iso) + " -extract / " + Quoted((scratch / "x").string()), scratch / "x");
    v.SevenZip = Extracted("7z x -y -o" + Quoted((scratch / "7z").string()) + " " + Quoted(iso), scratch / "7z");
    return v;
}

// Every name of `before` but the replaced file's keeps its bytes; the replaced
// one, under the first of `names` the reader lists, has `data`.
void ExpectOnlyReplaced(const Named& before, const Named& after, const std::vector<std::string>& names,
    const Bytes& data, const std::string& reader)
{
    SCOPED_TRACE(reader);
    ASSERT_FALSE(before.empty());
    const auto listed = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return before.count(n); });
    ASSERT_NE(listed, names.end()) << names.front();
    const std::string replaced = *listed;
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            ADD_FAILURE() << name << " is gone";
            continue;
        }
        if (name == replaced)
            EXPECT_TRUE(it->second == data) << name << " lacks the new bytes";
        else
            EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
}

uint32_t BothOrders32(const uint8_t* p, const std::string& what)
{
    const uint32_t little = LoadLE32(p);
    const uint32_t big = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
    EXPECT_EQ(little, big) << what << ": the two byte orders disagree";
    return little;
}

// Both byte orders of the volume size and of every record's place and size,
// in every tree: most readers look at one half only.
void ExpectBothByteOrdersAgree(const Bytes& iso)
{
    auto sector = [&iso](uint32_t s) { return iso.data() + size_t{s} * 2048; };
    for (uint32_t s = 16; (s + 1) * size_t{2048} <= iso.size() && sector(s)[0] != 255; ++s) {
        const uint8_t* d = sector(s);
        if (d[0] != 1 && d[0] != 2)
            continue;
        BothOrders32(d + 80, "volume size in sector " + std::to_string(s));
        std::vector<std::pair<uint32_t, uint32_t>> folders{{LoadLE32(d + 156 + 2), LoadLE32(d + 156 + 10)}};
        std::set<uint32_t> seen;
        while (!folders.empty()) {
            const auto [extent, size] = folders.back();
            folders.pop_back();
            if (!seen.insert(extent).second)
                continue;
            for (uint32_t at = 0; at < size && (extent + 1 + at / 2048) * size_t{2048} <= iso.size();) {
                const uint8_t* r = sector(extent + at / 2048) + at % 2048;
                if (r[0] == 0) {
                    at = (at / 2048 + 1) * 2048;
                    continue;
                }
                const std::string where = "record at sector " + std::to_string(extent + at / 2048);
                const uint32_t place = BothOrders32(r + 2, where + " (place)");
                const uint32_t bytes = BothOrders32(r + 10, where + " (size)");
                if ((r[25] & 2) && !(r[32] == 1 && r[33] <= 1))
                    folders.push_back({place, bytes});
                at += r[0];
            }
        }
    }
}

enum class Form { Iso, Mode1, Mode2 };

struct Maker {
    const char* Name;
    const char* Command; // %T: the tree, %O: the image
};

void PrintTo(const Maker& maker, std::ostream* out)
{
    *out << maker.Name;
}

const Maker kMakers[] = {
    {"genisoimage -J -R", "genisoimage -quiet -J -R -o %O %T"},
    {"genisoimage -J", "genisoimage -quiet -J -o %O %T"},
    {"genisoimage -J -R -XA", "genisoimage -quiet -J -R -XA -o %O %T"},
    {"xorriso -as mkisofs -J -R", "xorriso -as mkisofs -quiet -J -R -o %O %T"},
    {"xorriso", "xorriso -outdev %O -joliet on -map %T /"},
};

struct Situation {
    const char* Name;
    const char* Path; // in the primary tree; empty: the file whose other name is `Also`
    const char* Also; // the name Joliet and Rock Ridge give it, where that is longer
    // The new size from the old one.
    size_t (*NewSize)(size_t old);
    const char* Says = ""; // in the question before the file moves
};

const Situation kSituations[] = {
    {"record in a folder's first sector, same size", "/BIG/F010.DAT", "", [](size_t old) { return old; }},
    {"record in a folder's later sector, smaller", "/BIG/F400.DAT", "", [](size_t old) { return old / 2; }},
    {"record in a folder's later sector, growing", "/BIG/F450.DAT", "", [](size_t old) { return old + 5000; }},
    {"deep path, growing", "/D1/D2/D3/D4/D5/D6/DEEP.DAT", "", [](size_t old) { return old + 3000; }},
    // genisoimage gives an empty file the place of the next one.
    {"the file an empty file's records point at, same size", "/EXACT.DAT", "", [](size_t old) { return old; }},
    {"hard-linked, same size", "/HARD1.DAT", "", [](size_t old) { return old; }, "other names"},
    {"hard-linked, smaller", "/HARD1.DAT", "", [](size_t old) { return old - 1000; }, "other names"},
    {"hard-linked, growing", "/HARD1.DAT", "", [](size_t) { return size_t{9000}; }, "other names"},
    {"hard-linked under the same name in another folder, same size", "/LA/SAME.DAT", "", [](size_t old) { return old; },
        "other names"},
    {"hard-linked under the same name in another folder, growing", "/LA/SAME.DAT", "",
        [](size_t) { return size_t{9000}; }, "other names"},
    {"an empty file filled", "/EMPTY.DAT", "", [](size_t) { return size_t{3000}; }},
    {"an empty file filled beside an empty namesake in another folder", "/LA/DUMMY.DAT", "",
        [](size_t) { return size_t{100}; }},
    {"a file emptied", "/EXACT.DAT", "", [](size_t) { return size_t{0}; }},
    {"a long name, same size", "", "/a long lower case name.dat", [](size_t old) { return old; }},
    {"a long name, growing", "", "/a long lower case name.dat", [](size_t old) { return old + 3000; }},
    {"a long name hard-linked with a short one, same size", "", "/a long linked name.dat",
        [](size_t old) { return old; }, "other names"},
    {"a long name hard-linked with a short one, growing", "", "/a long linked name.dat",
        [](size_t old) { return old + 3000; }, "other names"},
};

// The primary path of the file a situation replaces.
std::string PrimaryPath(const DiscImage& image, const Situation& s)
{
    if (*s.Path)
        return s.Path;
    // Of the primary records on the place, the one no other-tree record names alike.
    const auto namedAlike = [&](const DiscEntry& e) {
        const auto& aliases = image.Volume().Aliases;
        return std::any_of(
            aliases.begin(), aliases.end(), [&](const AliasRecord& a) { return Key(a.Path) == Key(e.Path); });
    };
    for (const AliasRecord& alias : image.Volume().Aliases)
        if (Key(alias.Path) == Key(s.Also))
            for (const DiscEntry& e : image.Entries())
                if (!e.Directory && e.Sector == alias.Sector && e.Size == alias.Size && !namedAlike(e))
                    return e.Path;
    ADD_FAILURE() << "no file is named " << s.Also;
    return s.Also;
}

class OutsideImages : public DiscFolder, public ::testing::WithParamInterface<Maker> {
protected:
    void MakeTree()
    {
        const fs::path t = m_dir / "tree";
        // Lower-case names: Rock Ridge and Joliet keep them, the primary tree does not.
        fs::create_directories(t / "big");
        fs::create_directories(t / "d1/d2/d3/d4/d5/d6/d7/d8");
        Write(t / "EXACT.DAT", RandomBytes(5000, 1));
        Write(t / "EMPTY.DAT", {});
        Write(t / "HARD1.DAT", RandomBytes(3000, 2));
        fs::create_hard_link(t / "HARD1.DAT", t / "HARD2.DAT");
        Write(t / "a long lower case name.dat", RandomBytes(100, 3));
        Write(t / "a long linked name.dat", RandomBytes(1500, 7));
        fs::create_hard_link(t / "a long linked name.dat", t / "LINKED.DAT");
        // The same names in two folders: one file under two names, and two empty files.
        fs::create_directories(t / "la");
        fs::create_directories(t / "lb");
        Write(t / "la/same.dat", RandomBytes(2500, 6));
        fs::create_hard_link(t / "la/same.dat", t / "lb/same.dat");
        Write(t / "la/dummy.dat", {});
        Write(t / "lb/dummy.dat", {});
        Write(t / "d1/d2/d3/d4/d5/d6/deep.dat", RandomBytes(700, 4));
        Write(t / "d1/d2/d3/d4/d5/d6/d7/d8/deeper.dat", RandomBytes(50, 5));
        // 500 records: a folder of eleven sectors.
        for (int i = 0; i < 500; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.dat", i);
            Write(t / "big" / name, RandomBytes(static_cast<size_t>(100 + 7 * i), 10 + i));
        }
    }

    std::string Master(const Maker& maker)
    {
        std::string command = maker.Command;
        const std::string iso = Path("master.iso");
        command.replace(command.find("%O"), 2, Quoted(iso));
        command.replace(command.find("%T"), 2, Quoted((m_dir / "tree").string()));
        fs::remove(iso);
        EXPECT_EQ(Shell(command + " >/dev/null").first, 0) << command;
        return iso;
    }

    // The image in `form` under `folder`; returns what to name to ReplaceDiscFile.
    std::string Lay(const Bytes& iso, Form form, const fs::path& folder)
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (form == Form::Iso) {
            Write(folder / "disc.iso", iso);
            return (folder / "disc.iso").string();
        }
        const int mode = form == Form::Mode1 ? 1 : 2;
        Write(folder / "disc.bin", RawImage(iso, mode));
        const std::string sheet = std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 ")
            + (mode == 1 ? "MODE1/2352" : "MODE2/2352") + "\n    INDEX 01 00:00:00\n";
        Write(folder / "disc.cue", Bytes(sheet.begin(), sheet.end()));
        return (folder / "disc.cue").string();
    }
};

TEST_P(OutsideImages, EveryOtherNameKeepsItsBytes)
{
    for (const char* tool : {"genisoimage", "xorriso", "isoinfo", "7z"})
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    MakeTree();
    const fs::path work = m_dir / "work";
    const Maker& maker = GetParam();
    const std::string master = Master(maker);
    const Bytes iso = ReadWholeFile(master);
    const Views before = ReadByOutsideTools(master, m_dir / "scratch");
    {
        // The fixture shows what it is for: records past a folder's first sector.
        const DiscImage image(master);
        const auto big = std::find_if(
            image.Entries().begin(), image.Entries().end(), [](const DiscEntry& e) { return e.Path == "/BIG"; });
        ASSERT_NE(big, image.Entries().end());
        EXPECT_GT(image.Find("/BIG/F400.DAT").Record.Sector, big->Sector);
        // genisoimage -R moves the folder past the eighth level under
        // /RR_MOVED and leaves an empty stand-in: no file to replace.
        int standIns = 0;
        for (const DiscEntry& e : image.Entries())
            if (e.Placeholder) {
                ++standIns;
                EXPECT_FALSE(e.Directory);
                EXPECT_THROW(ReplaceDiscFile(master, e.Path, Bytes(10, 1), {}), Error) << e.Path;
            }
        EXPECT_EQ(standIns, std::string(maker.Name).rfind("genisoimage -J -R", 0) == 0 ? 1 : 0);
        EXPECT_EQ(ReadWholeFile(master), iso);
    }
    for (const Form form : {Form::Iso, Form::Mode1, Form::Mode2}) {
        const int mode = form == Form::Mode1 ? 1 : 2;
        SCOPED_TRACE(form == Form::Iso ? "2048-byte sectors" : mode == 1 ? "raw Mode 1" : "raw Mode 2");
        for (const Situation& s : kSituations) {
            SCOPED_TRACE(s.Name);
            const std::string image = Lay(iso, form, work);
            const std::string dataFile = (work / (form == Form::Iso ? "disc.iso" : "disc.bin")).string();
            const Bytes old = ReadWholeFile(dataFile);
            const std::string path = PrimaryPath(DiscImage(image), s);
            const DiscEntry entry = DiscImage(image).Find(path);
            const Bytes data = RandomBytes(s.NewSize(entry.Size), entry.Size + 99);
            std::string asked;
            DiscWriteOptions options;
            options.ConfirmMove = [&asked](const std::string& warning) {
                asked = warning;
                return true;
            };
            try {
                ReplaceDiscFile(image, path, data, options);
            } catch (const Error& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_NE(asked.find(s.Says), std::string::npos) << asked;
            const Bytes now = ReadWholeFile(dataFile);
            const Bytes cooked = form == Form::Iso ? now : CookedImage(now, mode);
            if (form != Form::Iso)
                CheckRewrittenSectors(old, now, mode);
            ExpectBothByteOrdersAgree(cooked);
            const std::string view = Path("view.iso");
            Write(view, cooked);
            const Views after = ReadByOutsideTools(view, m_dir / "scratch");
            const std::vector<std::string> keys{Key(path), Key(*s.Also ? s.Also : path)};
            ExpectOnlyReplaced(before.Primary, after.Primary, keys, data, "isoinfo -l");
            ExpectOnlyReplaced(before.Joliet, after.Joliet, keys, data, "isoinfo -J -l");
            ExpectOnlyReplaced(before.Xorriso, after.Xorriso, keys, data, "xorriso -extract");
            ExpectOnlyReplaced(before.SevenZip, after.SevenZip, keys, data, "7z x");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Makers, OutsideImages, ::testing::ValuesIn(kMakers), [](const ::testing::TestParamInfo<Maker>& param) {
        std::string name;
        for (const char* c = param.param.Name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
} // namespace vu2::test
