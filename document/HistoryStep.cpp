/*
 * Stores one rewrite as a step that can be replayed either way: the ranges carried unchanged from
 * the old file to the new, plus the bytes outside them in the new file (Redo) and in the old
 * (Undo). GatherStep reads those bytes from the two files. EncodeStep packs sizes, hashes and
 * ranges in a little-endian header, followed by zstd-compressed bytes, and DecodeStep checks and
 * unpacks it. PieceFile applies decoded steps as a list of pieces pointing into the current file
 * or into a step's bytes, and Write streams the result out.
 */
#include "document/HistoryStep.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vu2 {

namespace {

constexpr char kMagic[8] = {'V', 'U', '2', 'S', 'T', 'E', 'P', '1'};
// Header: the 8-byte marker, old and new sizes, the range count (4 bytes), the Redo and Undo
// lengths and both hashes, 108 bytes; the ranges follow it, then the compressed bytes.
constexpr size_t kHeader = sizeof kMagic + 8 + 8 + 4 + 8 + 8 + 32 + 32;
constexpr size_t kRangeBytes = 24;

struct Gap {
    uint64_t At = 0;
    uint64_t Length = 0;
};

// The parts of [0, size) outside the ranges [start, start + length), which
// must lie in order, apart, and inside.
template <typename StartOf>
std::vector<Gap> GapsBetween(const std::vector<CarriedRange>& ranges, uint64_t size, StartOf start)
{
    std::vector<Gap> gaps;
    uint64_t at = 0;
    for (const CarriedRange& r : ranges) {
        const uint64_t s = start(r);
        // s + Length is formed only once Length ≤ size and s ≤ size − Length hold, so it cannot
        // wrap. With size 10 and ranges at 2 (length 3) and 7 (length 1), the gaps are [0,2),
        // [5,7) and [8,10).
        if (s < at || r.Length > size || s > size - r.Length)
            throw Error("the step's carried pieces overlap or reach past the file");
        if (s > at)
            gaps.push_back({at, s - at});
        at = s + r.Length;
    }
    if (at < size)
        gaps.push_back({at, size - at});
    return gaps;
}

// Carried must already lie in New order, or GapsBetween refuses it; the old file's gaps need the
// same ranges ordered by Old.
std::vector<CarriedRange> ByOld(std::vector<CarriedRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const CarriedRange& a, const CarriedRange& b) { return a.Old < b.Old; });
    return ranges;
}

uint64_t GapBytes(const std::vector<Gap>& gaps)
{
    uint64_t n = 0;
    for (const Gap& g : gaps)
        n += g.Length;
    return n;
}

Bytes ReadGaps(const std::string& path, const std::vector<Gap>& gaps)
{
    FileStream file(path, FileStream::Mode::OpenRead);
    Bytes out(static_cast<size_t>(GapBytes(gaps)));
    size_t at = 0;
    for (const Gap& g : gaps) {
        file.Seek(static_cast<int64_t>(g.At));
        file.ReadBuffer(out.data() + at, static_cast<size_t>(g.Length));
        at += static_cast<size_t>(g.Length);
    }
    return out;
}

void Put64(Bytes& out, uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

uint64_t LoadLE64(const uint8_t* p)
{
    return LoadLEBytes(p, 8);
}

} // namespace

StepPayload GatherStep(const std::string& oldPath, const std::string& newPath, std::span<const CarriedRange> carried,
    const Sha256& before, const Sha256& after)
{
    StepPayload step;
    step.Carried.assign(carried.begin(), carried.end());
    step.OldSize = static_cast<uint64_t>(FileStream(oldPath, FileStream::Mode::OpenRead).Size());
    step.NewSize = static_cast<uint64_t>(FileStream(newPath, FileStream::Mode::OpenRead).Size());
    // The carried bytes themselves are never stored, since each direction takes them from the file
    // it starts from.
    step.Redo = ReadGaps(newPath, GapsBetween(step.Carried, step.NewSize, [](const CarriedRange& r) { return r.New; }));
    step.Undo = ReadGaps(
        oldPath, GapsBetween(ByOld(step.Carried), step.OldSize, [](const CarriedRange& r) { return r.Old; }));
    step.Before = before;
    step.After = after;
    return step;
}

Bytes EncodeStep(const StepPayload& step)
{
    Bytes plain(step.Redo);
    plain.insert(plain.end(), step.Undo.begin(), step.Undo.end());
    // Redo then Undo as one frame at level 1; the header's two lengths are what splits them again.
    Bytes packed(ZSTD_compressBound(plain.size()));
    const size_t n = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 1);
    if (ZSTD_isError(n))
        throw Error(std::string("zstd: ") + ZSTD_getErrorName(n));
    packed.resize(n);

    Bytes out(kMagic, kMagic + sizeof kMagic);
    Put64(out, step.OldSize);
    Put64(out, step.NewSize);
    AppendLE32(out, static_cast<uint32_t>(step.Carried.size()));
    Put64(out, step.Redo.size());
    Put64(out, step.Undo.size());
    out.insert(out.end(), step.Before.begin(), step.Before.end());
    out.insert(out.end(), step.After.begin(), step.After.end());
    for (const CarriedRange& r : step.Carried) {
        Put64(out, r.Old);
        Put64(out, r.New);
        Put64(out, r.Length);
    }
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

StepPayload DecodeStep(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw Error("it is not a step of a file's history");
    const uint8_t* p = bytes.data() + sizeof kMagic;
    StepPayload step;
    step.OldSize = LoadLE64(p);
    step.NewSize = LoadLE64(p + 8);
    const uint32_t count = LoadLE32(p + 16);
    const uint64_t redo = LoadLE64(p + 20);
    const uint64_t undo = LoadLE64(p + 28);
    std::memcpy(step.Before.data(), p + 36, 32);
    std::memcpy(step.After.data(), p + 68, 32);
    // Checked before any range is read, so the table cannot run past the end: with 200 bytes after
    // the header, at most 8 ranges fit.
    if (count > (bytes.size() - kHeader) / kRangeBytes)
        throw Error("the step lists more carried pieces than it holds");
    const uint8_t* r = bytes.data() + kHeader;
    for (uint32_t k = 0; k < count; ++k, r += kRangeBytes)
        step.Carried.push_back({LoadLE64(r), LoadLE64(r + 8), LoadLE64(r + 16)});
    const uint64_t redoGaps
        = GapBytes(GapsBetween(step.Carried, step.NewSize, [](const CarriedRange& c) { return c.New; }));
    const uint64_t undoGaps
        = GapBytes(GapsBetween(ByOld(step.Carried), step.OldSize, [](const CarriedRange& c) { return c.Old; }));
    // The stated lengths must equal the gaps that the ranges and sizes leave, so Forward and
    // Backward never index past a step's Redo or Undo.
    if (redo != redoGaps || undo != undoGaps)
        throw Error("the step's bytes do not fill the file around its carried pieces");

    // Decompressed piece by piece, so a step that claims more than it holds
    // never makes a buffer of the size it claims.
    const std::span<const uint8_t> packed = bytes.subspan(static_cast<size_t>(r - bytes.data()));
    const uint64_t total = redo + undo;
    if (total < redo || total > std::numeric_limits<size_t>::max() / 2)
        throw Error("the step is too large");
    Bytes plain;
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (!stream)
        throw std::bad_alloc();
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    size_t last = 1;
    std::string failure;
    // Ends only when the frame is complete and all input is used. A zstd error, output beyond
    // total, or input running out mid-frame stops the loop with a message, and the stream is freed
    // before the throw.
    while (failure.empty()) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(total - plain.size(), uint64_t{1} << 20));
        const size_t had = plain.size();
        // Once total is reached the buffer still grows by one byte, so a frame holding more than
        // it says is caught rather than cut off at the limit.
        plain.resize(had + std::max<size_t>(chunk, 1));
        ZSTD_outBuffer out{plain.data() + had, plain.size() - had, 0};
        last = ZSTD_decompressStream(stream, &out, &in);
        plain.resize(had + out.pos);
        if (ZSTD_isError(last))
            failure = std::string("its bytes are damaged (zstd: ") + ZSTD_getErrorName(last) + ")";
        else if (plain.size() > total)
            failure = "it holds more bytes than it says";
        else if (last == 0 && in.pos == in.size)
            break;
        else if (out.pos == 0 && in.pos == in.size)
            failure = "its bytes are cut short";
    }
    ZSTD_freeDStream(stream);
    if (!failure.empty())
        throw Error(failure);
    // A frame that completed with fewer bytes than the header states.
    if (plain.size() != total)
        throw Error("its bytes are cut short");
    step.Redo.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(redo));
    step.Undo.assign(plain.begin() + static_cast<std::ptrdiff_t>(redo), plain.end());
    return step;
}

// An unchanged file is one piece: all of the current file, with Literal null, from offset 0; an
// empty file has no pieces.
PieceFile::PieceFile(uint64_t size)
    : m_size(size)
{
    if (size > 0)
        m_pieces.push_back({size, nullptr, 0});
}

// A piece continuing the last one from the same source is merged into it, keeping the list short
// when steps are chained.
void PieceFile::Add(const Bytes* literal, uint64_t at, uint64_t length)
{
    if (length == 0)
        return;
    if (!m_pieces.empty()) {
        Piece& last = m_pieces.back();
        if (last.Literal == literal && last.At + last.Length == at) {
            last.Length += length;
            m_size += length;
            return;
        }
    }
    m_pieces.push_back({length, literal, at});
    m_size += length;
}

// Walks the other file's pieces: those ending before at are skipped, the first one reached is
// entered at at − start, and later ones from their start, until length is used.
void PieceFile::Take(const PieceFile& from, uint64_t at, uint64_t length)
{
    if (length > from.m_size || at > from.m_size - length)
        throw Error("the history's steps do not fit the file");
    uint64_t start = 0;
    for (const Piece& p : from.m_pieces) {
        if (length == 0)
            break;
        const uint64_t end = start + p.Length;
        if (end > at) {
            const uint64_t skip = at - start;
            const uint64_t n = std::min(p.Length - skip, length);
            Add(p.Literal, p.At + skip, n);
            at += n;
            length -= n;
        }
        start = end;
    }
}

// Example: old size 10, carried {Old 0, New 0, 4} and {Old 6, New 5, 4}, new size 9: the new file
// is old[0,4), then Redo[0,1), then old[6,10).
PieceFile PieceFile::Forward(const std::shared_ptr<const StepPayload>& step) const
{
    if (step->OldSize != m_size)
        throw Error("the history's steps do not fit the file");
    PieceFile next;
    // Pieces point into payloads' Redo and Undo, so m_steps keeps every payload used so far alive
    // as long as this PieceFile.
    next.m_steps = m_steps;
    next.m_steps.push_back(step);
    uint64_t literal = 0;
    // Walks the new file in order: carried pieces from this file, the rest from the step.
    uint64_t at = 0;
    auto gapTo = [&](uint64_t end) {
        next.Add(&step->Redo, literal, end - at);
        literal += end - at;
        at = end;
    };
    for (const CarriedRange& r : step->Carried) {
        gapTo(r.New);
        next.Take(*this, r.Old, r.Length);
        at += r.Length;
    }
    gapTo(step->NewSize);
    return next;
}

// The mirror of Forward: the old file is walked in Old order, carried pieces are taken from this
// file at their New offsets, and the gaps come from Undo.
PieceFile PieceFile::Backward(const std::shared_ptr<const StepPayload>& step) const
{
    if (step->NewSize != m_size)
        throw Error("the history's steps do not fit the file");
    PieceFile previous;
    previous.m_steps = m_steps;
    previous.m_steps.push_back(step);
    uint64_t literal = 0;
    uint64_t at = 0;
    auto gapTo = [&](uint64_t end) {
        previous.Add(&step->Undo, literal, end - at);
        literal += end - at;
        at = end;
    };
    for (const CarriedRange& r : ByOld(step->Carried)) {
        gapTo(r.Old);
        previous.Take(*this, r.New, r.Length);
        at += r.Length;
    }
    gapTo(step->OldSize);
    return previous;
}

// Literal pieces come from memory; the others are read from `now` at their offset, so `now` must
// be the file the first PieceFile was sized from.
void PieceFile::Write(Stream& now, Stream& out) const
{
    for (const Piece& p : m_pieces) {
        if (p.Literal) {
            out.WriteBuffer(p.Literal->data() + p.At, static_cast<size_t>(p.Length));
        } else {
            now.Seek(static_cast<int64_t>(p.At));
            out.CopyFrom(now, static_cast<int64_t>(p.Length));
        }
    }
}

} // namespace vu2
