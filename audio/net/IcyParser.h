#pragma once
// The ICY ("shoutcast") metadata interleaved with a network stream's audio:
// after every `metaint` audio bytes comes one length byte L, then L * 16 bytes
// of text such as "StreamTitle='Artist - Title';StreamUrl='';", padded with
// zero bytes. Pure functions of the bytes, so they can be fuzzed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vu2::audio::detail {

class IcyParser {
public:
    // metaint 0: the stream carries no metadata, every byte is audio.
    explicit IcyParser(size_t metaint)
        : m_metaint(metaint)
        , m_audioLeft(metaint)
    {
    }

    // Splits the next bytes of the body, which may be cut anywhere: audio
    // bytes are appended to `audio`, each completed non-empty metadata block
    // (without its zero padding) to `metas`.
    void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& audio, std::vector<std::string>& metas);

private:
    enum class Phase { kAudio, kLength, kMeta };
    size_t m_metaint;
    size_t m_audioLeft;
    size_t m_metaLeft = 0;
    Phase m_phase = Phase::kAudio;
    std::string m_meta;
};

// The title of "StreamTitle='...';". It ends at the first "';", so quotes
// inside a title are kept; without that end, at the last quote or the text's
// end. nullopt when there is no StreamTitle.
std::optional<std::string> StreamTitle(std::string_view meta);

} // namespace vu2::audio::detail
