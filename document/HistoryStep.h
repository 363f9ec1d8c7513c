#pragma once
// One step of a file's history as it is kept on disk: the pieces of the old
// file the change carried over, and the bytes outside them on each side (the
// new file's for going forward, the old file's for going back), compressed
// with zstd. With the file on either side and the step, the file on the
// other side is built again exactly; several steps compose into one rewrite.
#include "base/RewriteReport.h"
#include "base/Stream.h"
#include "document/HistoryHash.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

struct StepPayload {
    uint64_t OldSize = 0;
    uint64_t NewSize = 0;
    // In the order of the new file.
    std::vector<CarriedRange> Carried;
    Bytes Redo; // the new file's bytes outside Carried, in order
    Bytes Undo; // the old file's bytes outside Carried, in order
    Sha256 Before{};
    Sha256 After{};
};

// The step from `oldPath` to `newPath`, given what the rewrite carried over.
StepPayload GatherStep(const std::string& oldPath, const std::string& newPath, std::span<const CarriedRange> carried,
    const Sha256& before, const Sha256& after);

Bytes EncodeStep(const StepPayload& step);
// Reads a step file; an Error naming what is wrong with damaged bytes, and
// never an allocation larger than the bytes decompress to.
StepPayload DecodeStep(std::span<const uint8_t> bytes);

// A file described as pieces of the file as it is now and of steps' bytes.
class PieceFile {
public:
    explicit PieceFile(uint64_t size);
    uint64_t Size() const { return m_size; }
    // The file the step leads to from this one (which must be its old side).
    PieceFile Forward(const std::shared_ptr<const StepPayload>& step) const;
    // The file the step came from, from this one (its new side).
    PieceFile Backward(const std::shared_ptr<const StepPayload>& step) const;
    // Writes the file, taking the pieces of the present file from `now`.
    void Write(Stream& now, Stream& out) const;

private:
    struct Piece {
        uint64_t Length = 0;
        const Bytes* Literal = nullptr; // null: the present file
        uint64_t At = 0;
    };
    PieceFile() = default;
    void Take(const PieceFile& from, uint64_t at, uint64_t length);
    void Add(const Bytes* literal, uint64_t at, uint64_t length);

    std::vector<Piece> m_pieces;
    std::vector<std::shared_ptr<const StepPayload>> m_steps; // keeps the literals alive
    uint64_t m_size = 0;
};

} // namespace vu2
