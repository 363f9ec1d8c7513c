/*
 * Writes and reads the manifest.json that a PNG export leaves, and makes the hashes it records.
 * WriteManifest writes each image's fields in a fixed key order and adds png_hash and skipped only
 * when they are set. ReadManifest checks every field's type and range and throws an Error naming
 * the image's 1-based place in the list. PixelHash picks its algorithm from the prefix of a hash
 * read back, so an import compares like with like, while FileHash always hashes the raw bytes with
 * XXH64.
 */
#include "document/PngManifest.h"

#include "base/Errors.h"
#include "images/TimAssembly.h"

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include <array>
#include <cstdio>
#include <limits>
#include <new>

namespace vu2 {

namespace {

using Json = nlohmann::json;

// Reads `key` as a whole number in low..high. A missing key, a non-integer such as 3.0, or a value
// outside the range throws and names image at+1. The value is read as int64_t first, so a number
// beyond int's range is refused by the range check rather than cut short.
int Number(const Json& item, const char* key, int low, int high, size_t at)
{
    const auto it = item.find(key);
    if (it == item.end() || !it->is_number_integer())
        throw Error("manifest.json: image " + std::to_string(at + 1) + " has no whole number \"" + key + "\"");
    const auto v = it->get<int64_t>();
    if (v < low || v > high)
        throw Error("manifest.json: image " + std::to_string(at + 1) + " has \"" + key + "\" " + std::to_string(v)
            + ", outside " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<int>(v);
}

// Only a plain name inside the folder: the import must not read elsewhere.
bool PlainName(const std::string& name)
{
    // Both separators are refused whatever system wrote the manifest, so "../x" and "a\b" both
    // fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

ImageChoice ManifestImage::Choice() const
{
    // A 16-bit image, or one without a palette, gives palette 0, which ReadStoredImage turns into
    // kNoPalette and then ignores the flags. Only a palette above 0 keeps the recorded depth and
    // CLUT row.
    if (Depth == 16 || Palette <= 0)
        return {0, kTimFlags8Bit, 0};
    return {Palette, Depth == 4 ? kTimFlags4Bit : kTimFlags8Bit, ClutRow};
}

namespace {

// XXH64 (seed 0) of the pixels' bytes R, G, B, A in row order, fed to the
// library a block at a time so that no copy of the whole picture is made.
uint64_t Xxh64(const PngPicture& picture)
{
    XXH64_state_t* state = XXH64_createState();
    // A null state from the library is reported as running out of memory.
    if (!state)
        throw std::bad_alloc();
    XXH64_reset(state, 0);
    // Each pixel adds exactly 4 bytes and 4096 is a multiple of 4, so the block fills only between
    // pixels and never overruns.
    std::array<uint8_t, 4096> block;
    size_t filled = 0;
    const size_t pixels = picture.Colours.Pixels.size();
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t rgb = picture.Colours.Pixels[i];
        block[filled++] = static_cast<uint8_t>(rgb >> 16);
        block[filled++] = static_cast<uint8_t>(rgb >> 8);
        block[filled++] = static_cast<uint8_t>(rgb);
        // Alpha is read with the pixel's index, so it must hold one entry per pixel.
        block[filled++] = picture.Alpha[i];
        if (filled == block.size()) {
            XXH64_update(state, block.data(), filled);
            filled = 0;
        }
    }
    // Passes on what is left in the block. When the block holds no bytes (no pixels, or an exact
    // multiple of 1024 pixels), this adds nothing to the hash.
    XXH64_update(state, block.data(), filled);
    const uint64_t hash = XXH64_digest(state);
    XXH64_freeState(state);
    return hash;
}

// Hashes the same byte sequence as Xxh64, one byte at a time. It is used only when the recorded
// hash starts with fnv1a64:.
uint64_t Fnv1a64(const PngPicture& picture)
{
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (size_t i = 0; i < picture.Colours.Pixels.size(); ++i) {
        const uint32_t rgb = picture.Colours.Pixels[i];
        add(static_cast<uint8_t>(rgb >> 16));
        add(static_cast<uint8_t>(rgb >> 8));
        add(static_cast<uint8_t>(rgb));
        add(picture.Alpha[i]);
    }
    return h;
}

constexpr std::string_view kFnvName = "fnv1a64:";

} // namespace

std::string PixelHash(const PngPicture& picture, std::string_view like)
{
    // Any `like` without the fnv1a64: prefix gives an xxh64: hash, including the empty default and
    // an unknown prefix. A hash made that way then simply fails to match the unknown one.
    const bool fnv = like.starts_with(kFnvName);
    // The longest result is an 8-character prefix plus 16 digits plus the terminator, 25 bytes, so
    // the buffer never truncates.
    char text[32];
    std::snprintf(text, sizeof text, "%s%016llx",
        fnv ? "fnv1a64:" : "xxh64:", static_cast<unsigned long long>(fnv ? Fnv1a64(picture) : Xxh64(picture)));
    return text;
}

std::string FileHash(std::span<const uint8_t> bytes)
{
    char text[32];
    std::snprintf(
        text, sizeof text, "xxh64:%016llx", static_cast<unsigned long long>(XXH64(bytes.data(), bytes.size(), 0)));
    return text;
}

std::string WriteManifest(const Manifest& manifest)
{
    // ordered_json keeps insertion order, so the keys always come out in the order written here.
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (const ManifestImage& m : manifest.Images) {
        images.push_back(
            {{"file", m.File}, {"entry", m.Entry}, {"image", m.Image}, {"depth", m.Depth}, {"palette", m.Palette},
                {"clut", m.ClutRow}, {"width", m.Width}, {"height", m.Height}, {"alpha", m.Alpha}, {"hash", m.Hash}});
        if (!m.PngHash.empty())
            images.back()["png_hash"] = m.PngHash;
        if (!m.Skipped.empty())
            images.back()["skipped"] = m.Skipped;
    }
    return nlohmann::ordered_json{{"source", manifest.Source}, {"images", images}}.dump(2) + "\n";
}

Manifest ReadManifest(std::string_view text)
{
    // Parses without exceptions: malformed text gives a discarded value, which is turned into the
    // tool's own Error below.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw Error("manifest.json is no JSON object; write the folder again with export-pngs");
    const auto images = root.find("images");
    if (images == root.end() || !images->is_array())
        throw Error("manifest.json has no \"images\" list");
    Manifest out;
    // Source is only informative: when it is missing or not a string, it stays empty.
    if (const auto source = root.find("source"); source != root.end() && source->is_string())
        out.Source = source->get<std::string>();
    constexpr int kMax = std::numeric_limits<int>::max();
    for (size_t at = 0; at < images->size(); ++at) {
        const Json& item = (*images)[at];
        if (!item.is_object())
            throw Error("manifest.json: image " + std::to_string(at + 1) + " is no JSON object");
        ManifestImage m;
        const auto file = item.find("file");
        const auto hash = item.find("hash");
        if (file == item.end() || !file->is_string() || !PlainName(file->get<std::string>()))
            throw Error("manifest.json: image " + std::to_string(at + 1) + " names no PNG file inside the folder");
        if (hash == item.end() || !hash->is_string())
            throw Error("manifest.json: image " + std::to_string(at + 1) + " has no \"hash\"");
        m.File = file->get<std::string>();
        m.Hash = hash->get<std::string>();
        m.Entry = Number(item, "entry", 1, kMax, at);
        m.Image = Number(item, "image", 1, kMax, at);
        // The range 4..16 only bounds the number; the check below narrows it to three depths, so
        // 12 passes Number and is refused there.
        m.Depth = Number(item, "depth", 4, 16, at);
        if (m.Depth != 4 && m.Depth != 8 && m.Depth != 16)
            throw Error("manifest.json: image " + std::to_string(at + 1) + " has depth " + std::to_string(m.Depth)
                + "; 4, 8 or 16 are possible");
        m.Palette = Number(item, "palette", 0, kMax, at);
        m.ClutRow = Number(item, "clut", 0, kMax, at);
        m.Width = Number(item, "width", 0, kMax, at);
        m.Height = Number(item, "height", 0, kMax, at);
        // The optional fields are dropped silently when they are not strings.
        if (const auto skipped = item.find("skipped"); skipped != item.end() && skipped->is_string())
            m.Skipped = skipped->get<std::string>();
        if (const auto png = item.find("png_hash"); png != item.end() && png->is_string())
            m.PngHash = png->get<std::string>();
        const auto alpha = item.find("alpha");
        // Anything but a JSON true counts as false, so the string "true" reads as no alpha.
        m.Alpha = alpha != item.end() && alpha->is_boolean() && alpha->get<bool>();
        out.Images.push_back(std::move(m));
    }
    return out;
}

} // namespace vu2
