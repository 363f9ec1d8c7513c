#pragma once
// SHA-256 of whole files, as the history names the states of a file: a step
// is undone or redone only onto the very bytes it was recorded against.
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vu2 {

using Sha256 = std::array<uint8_t, 32>;

class Sha256Builder {
public:
    Sha256Builder();
    ~Sha256Builder();
    Sha256Builder(const Sha256Builder&) = delete;
    Sha256Builder& operator=(const Sha256Builder&) = delete;
    void Add(std::span<const uint8_t> bytes);
    Sha256 Finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

Sha256 HashBytes(std::span<const uint8_t> bytes);
// The whole of `stream` from its start; leaves its position at the end.
Sha256 HashStream(Stream& stream);
Sha256 HashFile(const std::string& path);

std::string HexOf(const Sha256& hash);
std::optional<Sha256> Sha256FromHex(std::string_view text);

} // namespace vu2
