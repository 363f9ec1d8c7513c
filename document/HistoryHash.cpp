/*
 * Computes SHA-256 through OpenSSL's EVP digest calls. A builder owns one digest context, is fed
 * in pieces by Add and is closed by Finish. The free functions hash a span, a whole stream from
 * its start or a file, and turn a hash into lowercase hex and back. A failing OpenSSL call becomes
 * an Error.
 */
#include "document/HistoryHash.h"

#include "base/Errors.h"

#include <openssl/evp.h>

namespace vu2 {

// The OpenSSL type stays out of the header; freeing happens here whether or not initialisation
// succeeded.
struct Sha256Builder::Context {
    EVP_MD_CTX* Md = nullptr;
    ~Context() { EVP_MD_CTX_free(Md); }
};

Sha256Builder::Sha256Builder()
    : m_context(std::make_unique<Context>())
{
    m_context->Md = EVP_MD_CTX_new();
    // When this throws, m_context is already built, so ~Context frees whatever EVP_MD_CTX_new
    // returned.
    if (!m_context->Md || EVP_DigestInit_ex(m_context->Md, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
}

Sha256Builder::~Sha256Builder() = default;

void Sha256Builder::Add(std::span<const uint8_t> bytes)
{
    // An empty span adds nothing and skips the OpenSSL call.
    if (!bytes.empty() && EVP_DigestUpdate(m_context->Md, bytes.data(), bytes.size()) != 1)
        throw Error("SHA-256 failed");
}

Sha256 Sha256Builder::Finish()
{
    Sha256 hash{};
    unsigned length = 0;
    // Finish closes the digest, so each builder yields one hash; the length check keeps a shorter
    // result from passing as a full hash.
    if (EVP_DigestFinal_ex(m_context->Md, hash.data(), &length) != 1 || length != hash.size())
        throw Error("SHA-256 failed");
    return hash;
}

Sha256 HashBytes(std::span<const uint8_t> bytes)
{
    Sha256Builder builder;
    builder.Add(bytes);
    return builder.Finish();
}

Sha256 HashStream(Stream& stream)
{
    Sha256Builder builder;
    // A 4 MiB buffer is read until Read returns 0, so a file of any size is hashed in pieces.
    Bytes buffer(size_t{4} << 20);
    stream.Seek(0);
    for (;;) {
        const size_t n = stream.Read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        builder.Add({buffer.data(), n});
    }
    return builder.Finish();
}

Sha256 HashFile(const std::string& path)
{
    FileStream file(path, FileStream::Mode::OpenRead);
    return HashStream(file);
}

std::string HexOf(const Sha256& hash)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(hash.size() * 2);
    for (const uint8_t b : hash) {
        // High nibble first: byte 0xA3 becomes "a3".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::optional<Sha256> Sha256FromHex(std::string_view text)
{
    Sha256 hash{};
    // Exactly 64 characters, lowercase only, as HexOf writes them: "A3" is refused.
    if (text.size() != hash.size() * 2)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hash.size(); ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        hash[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return hash;
}

} // namespace vu2
