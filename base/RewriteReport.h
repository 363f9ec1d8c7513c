#pragma once
// What a rewrite of a user's file tells whoever records its history: which
// pieces of the old file it carried into the new one unchanged, so that only
// the bytes it wrote anew (and the old bytes they took the place of) need
// keeping to go either way between the two files.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

class FileStream;
class Stream;

// `Length` bytes at `Old` in the old file lie at `New` in the new one.
struct CarriedRange {
    uint64_t Old = 0;
    uint64_t New = 0;
    uint64_t Length = 0;
    friend bool operator==(const CarriedRange&, const CarriedRange&) = default;
};

struct RewriteReport {
    // The file as it is (the loaded file's name) and the complete, checked
    // new file under its temporary name.
    std::string OldPath;
    std::string TemporaryPath;
    // In the order of the new file, none overlapping.
    std::span<const CarriedRange> Carried;
    // The entries whose stored bytes changed; empty when the whole file did.
    std::vector<int> Entries;
};

// The history's part in a rewrite. `Written` runs as soon as the new file is
// complete, before it is read back, so the history's own reading of it can
// run beside the check; `Prepare` runs once the new file is checked and on
// the disk, before it takes the old one's name, and throwing there stops the
// rewrite with the old file as it was. `Landed` runs once the new file has
// the name (it must not throw).
struct RewriteObserver {
    // Optional: given the stream the new file goes to, the stream to write it
    // through instead, which sees every byte in order (the history hashes it
    // as it passes, saving a read of the whole file). A rewrite that must
    // seek back in the new file writes it directly.
    std::function<Stream&(FileStream& out)> Through;
    std::function<void(const RewriteReport&)> Written;
    std::function<void()> Prepare;
    std::function<void()> Landed;
    explicit operator bool() const { return static_cast<bool>(Written); }
};

// `ranges` (in the order of the new file) less the `length` bytes at `at` in
// the new file, which the rewrite wrote over after carrying them.
void CutWritten(std::vector<CarriedRange>& ranges, uint64_t at, uint64_t length);

} // namespace vu2
