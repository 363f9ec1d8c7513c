#include "compression/LZSSFlag.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "compression/MatchFinder.h"

namespace vu2 {
namespace {

// Walks the items of compressed data. A flag byte with nothing after it, or a
// reference missing its second byte, ends the data.
template <class OnLiteral, class OnReference>
void ForEachItem(std::span<const uint8_t> in, OnLiteral&& onLiteral, OnReference&& onReference)
{
    const size_t n = in.size();
    size_t r = 0;
    unsigned flags = 1; // bit 8 of a loaded flag byte marks the end of its group
    while (r < n) {
        if (flags == 1) {
            flags = in[r++] | 0x100u;
            if (r == n)
                break;
        }
        if (flags & 1u) {
            onLiteral(in[r++]);
        } else {
            if (n - r < 2)
                break;
            const uint8_t b1 = in[r];
            const uint8_t b2 = in[r + 1];
            r += 2;
            onReference(size_t{b1} | (size_t{b2} & 0x0Fu) << 8, (size_t{b2} >> 4) + 2);
        }
        flags >>= 1;
    }
}

class Encoder {
public:
    explicit Encoder(std::span<const uint8_t> input)
        : m_input(input)
        , m_size(static_cast<int32_t>(input.size()))
    {
        m_output.reserve(input.size() + 1 + input.size() / 8);
        m_output.push_back(0);
    }

    int32_t pos() const { return m_pos; }
    int32_t size() const { return m_size; }

    void PutLiteral()
    {
        m_output.push_back(m_input[static_cast<size_t>(m_pos)]);
        ++m_pos;
        m_flagByte = static_cast<uint8_t>((m_flagByte >> 1) | 0x80);
        EndItem();
    }

    void PutMatch(const TMatch& m)
    {
        m_output.push_back(static_cast<uint8_t>(m.Dist & 0xFF));
        m_output.push_back(static_cast<uint8_t>((((m.Len - 2) & 0x0F) << 4) | ((m.Dist >> 8) & 0x0F)));
        m_pos += m.Len;
        m_flagByte = static_cast<uint8_t>(m_flagByte >> 1);
        EndItem();
    }

    std::vector<uint8_t> Finish()
    {
        // A full last group already stored its flag byte; the byte reserved after
        // it stays 0x00, which the format expects.
        if (m_flagBits > 0)
            m_output[m_flagPos] = static_cast<uint8_t>(m_flagByte >> (8 - m_flagBits));
        return std::move(m_output);
    }

private:
    void EndItem()
    {
        if (++m_flagBits < 8)
            return;
        m_output[m_flagPos] = m_flagByte;
        m_flagByte = 0;
        m_flagBits = 0;
        m_flagPos = m_output.size();
        m_output.push_back(0);
    }

    std::span<const uint8_t> m_input;
    int32_t m_size;
    int32_t m_pos = 0;
    std::vector<uint8_t> m_output;
    size_t m_flagPos = 0;
    uint8_t m_flagByte = 0;
    uint8_t m_flagBits = 0;
};

// The encoder counts positions in 32-bit signed integers.
void CheckSize(std::span<const uint8_t> in)
{
    if (in.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("LZSS: input too large");
    }
}

} // namespace

std::vector<uint8_t> LZSSDecode(std::span<const uint8_t> in)
{
    // Sizing the output first keeps every write inside it, and allocates only
    // what the items actually produce.
    size_t total = 0;
    ForEachItem(
        in, [&](uint8_t) { ++total; }, [&](size_t, size_t len) { total += len; });

    std::vector<uint8_t> out(total);
    size_t w = 0;
    ForEachItem(
        in, [&](uint8_t b) { out[w++] = b; },
        [&](size_t dist, size_t len) {
            if (dist == 0 || dist > w) {
                w += len; // nothing there to copy: the bytes stay zero
                return;
            }
            // Byte by byte, so that an overlapping copy repeats the pattern.
            for (size_t t = 0; t < len; ++t, ++w)
                out[w] = out[w - dist];
        });
    return out;
}

std::vector<uint8_t> LZSSEncode(std::span<const uint8_t> in)
{
    // Below this size setting up the index costs more than the whole
    // exhaustive search.
    constexpr size_t kIndexedFrom = 96;
    return in.size() < kIndexedFrom ? LZSSEncodeReference(in) : LZSSEncodeIndexed(in);
}

bool IsLZSSEncoded(std::span<const uint8_t> in)
{
    const std::vector<uint8_t> decoded = LZSSDecode(in);
    // Whatever the encoder cannot take, it cannot have written.
    if (decoded.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    const std::vector<uint8_t> again = LZSSEncode(decoded);
    return std::equal(again.begin(), again.end(), in.begin(), in.end());
}

std::vector<uint8_t> LZSSEncodeIndexed(std::span<const uint8_t> in)
{
    // The decisions of LZSSEncodeReference, with two shortcuts that cannot
    // change them: the look-ahead only has to be known when it beats m1, and
    // then it is the next pass's m1, as it is when both came up short.
    if (in.empty())
        return {};
    CheckSize(in);
    MatchFinder finder(in);
    Encoder e(in);
    e.PutLiteral(); // nothing precedes the first byte, so it is never searched
    TMatch m1;
    bool known = false;
    while (e.pos() < e.size()) {
        if (!known)
            m1 = finder.Find(e.pos());
        const TMatch m2 = finder.Find(e.pos() + 1, std::max<int32_t>(m1.Len, 1) + 1);
        if (m2.Len > m1.Len && m2.Len >= kLZSSMinMatch) {
            e.PutLiteral();
            m1 = m2;
            known = true;
        } else if (m1.Len >= kLZSSMinMatch) {
            e.PutMatch(m1);
            known = false;
        } else {
            e.PutLiteral();
            m1 = m2; // nothing of 2 bytes or more at the new position either
            known = true;
        }
    }
    return e.Finish();
}

std::vector<uint8_t> LZSSEncodeReference(std::span<const uint8_t> in)
{
    if (in.empty())
        return {};
    CheckSize(in);
    Encoder e(in);
    e.PutLiteral(); // nothing precedes the first byte, so it is never searched
    while (e.pos() < e.size()) {
        const TMatch m1 = FindMatch(e.pos(), in);
        const TMatch m2 = FindMatch(e.pos() + 1, in);
        // A longer match one byte later is worth a literal now.
        if (m2.Len > m1.Len && m2.Len >= kLZSSMinMatch) {
            e.PutLiteral();
        } else if (m1.Len >= kLZSSMinMatch) {
            e.PutMatch(m1);
        } else {
            e.PutLiteral();
        }
    }
    return e.Finish();
}

TMatch FindMatch(int32_t pos, std::span<const uint8_t> input)
{
    const int32_t size = static_cast<int32_t>(input.size());
    int32_t bestLen = 0;
    int32_t bestStart = 0;
    // The encoder's look-ahead reaches pos == size, where there is no byte to
    // match.
    if (pos >= 0 && pos < size) {
        for (int32_t i = std::max(0, pos - kLZSSWindow); i < pos; ++i) {
            if (input[static_cast<size_t>(i)] != input[static_cast<size_t>(pos)])
                continue;
            int32_t len = 1;
            while (pos + len < size && len < kLZSSMaxMatch
                && input[static_cast<size_t>(i + len)] == input[static_cast<size_t>(pos + len)]) {
                ++len;
            }
            if (len > bestLen) {
                bestLen = len;
                bestStart = i;
            }
        }
    }
    return {static_cast<uint16_t>(bestLen), static_cast<uint16_t>(bestStart), static_cast<uint16_t>(pos - bestStart)};
}

} // namespace vu2
