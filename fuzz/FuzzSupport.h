#pragma once
// What the targets share: a check that aborts with a message (libFuzzer keeps
// the input), and the little-endian fields inputs start with.
#include "base/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace vu2::fuzz {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "contract broken: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

// Takes leading bytes off the input; fields the input cannot fill read as 0.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint32_t Take(size_t bytes)
    {
        const size_t have = std::min(bytes, m_size - m_pos);
        const auto v = static_cast<uint32_t>(vu2::LoadLEBytes(m_data + m_pos, have));
        m_pos += have;
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return Take(4); }
    std::span<const uint8_t> Rest() const { return {m_data + m_pos, m_size - m_pos}; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace vu2::fuzz
