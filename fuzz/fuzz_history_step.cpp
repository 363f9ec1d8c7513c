// A file's history is read back from the user's state folder, where anything
// may have happened to it: a step file or an index of any bytes is read
// without a crash, and a step that reads takes a file to its new side and
// back to exactly the same bytes.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "document/HistoryJournal.h"
#include "document/HistoryStep.h"

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

using vu2::fuzz::Check;
namespace fs = std::filesystem;

namespace {

void ReadIndex(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-history-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr, "a folder for the index");
        return pattern;
    }();
    const std::string name = "/game/GAME.DAT";
    vu2::HistorySettings settings{folder};
    const std::string key
        = vu2::HexOf(vu2::HashBytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()})).substr(0, 32);
    fs::create_directories(fs::path(folder) / key);
    try {
        {
            vu2::FileStream index((fs::path(folder) / key / "index.json").string(), vu2::FileStream::Mode::Create);
            index.WriteBuffer(data, size);
        }
        vu2::HistoryJournal journal(name, settings);
        Check(journal.Cursor() <= journal.Steps().size(), "the position lies among the steps");
        for (size_t k = 1; k < journal.Steps().size(); ++k)
            Check(journal.Steps()[k].Before == journal.Steps()[k - 1].After, "steps follow one another");
        for (const auto& s : journal.Steps())
            Check(s.File.find('/') == std::string::npos, "step files stay in their folder");
    } catch (const vu2::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == '{') {
        ReadIndex(data, size);
        return 0;
    }
    std::shared_ptr<vu2::StepPayload> step;
    try {
        step = std::make_shared<vu2::StepPayload>(vu2::DecodeStep({data, size}));
    } catch (const vu2::Error&) {
        return 0;
    }
    constexpr uint64_t kMost = 1 << 20;
    if (step->OldSize > kMost || step->NewSize > kMost)
        return 0;
    // The old file: the step's own bytes where it has them, a pattern where it carries.
    vu2::Bytes old(static_cast<size_t>(step->OldSize));
    for (size_t k = 0; k < old.size(); ++k)
        old[k] = static_cast<uint8_t>(k * 131 + 7);
    {
        // Where the old file lies outside the carried pieces, the step says what it holds.
        vu2::Bytes carriedMask(old.size(), 0);
        for (const auto& r : step->Carried)
            for (uint64_t k = 0; k < r.Length; ++k)
                carriedMask[static_cast<size_t>(r.Old + k)] = 1;
        size_t u = 0;
        for (size_t k = 0; k < old.size(); ++k)
            if (!carriedMask[k])
                old[k] = step->Undo.at(u++);
        Check(u == step->Undo.size(), "the old side's bytes fill its gaps");
    }
    vu2::MemoryStream oldFile(old);
    vu2::MemoryStream newFile;
    const vu2::PieceFile forward = vu2::PieceFile(step->OldSize).Forward(step);
    forward.Write(oldFile, newFile);
    Check(static_cast<uint64_t>(newFile.Size()) == step->NewSize, "forward: the new size");
    vu2::MemoryStream back;
    newFile.Seek(0);
    vu2::PieceFile(step->NewSize).Backward(step).Write(newFile, back);
    Check(back.Data() == old, "forward and back: the same bytes");
    return 0;
}
