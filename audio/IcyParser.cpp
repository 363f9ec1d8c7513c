/*
 * Splits an ICY stream into audio bytes and metadata texts: after every metaint_ audio bytes comes
 * one length byte, then 16 times that many bytes of metadata. Feed keeps its phase and remaining
 * counts between calls, so a block can span any number of calls. StreamTitle extracts the quoted
 * title from one metadata text.
 */
#include "audio/IcyParser.h"

namespace vu2::audio::detail {

void IcyParser::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& audio, std::vector<std::string>& metas)
{
    // A metaint_ of 0 means no metadata is interleaved, so every byte is audio.
    if (metaint_ == 0) {
        audio.insert(audio.end(), data, data + size);
        return;
    }
    size_t i = 0;
    while (i < size) {
        switch (phase_) {
        case Phase::kAudio: {
            const size_t n = size - i < audioLeft_ ? size - i : audioLeft_;
            audio.insert(audio.end(), data + i, data + i + n);
            i += n;
            audioLeft_ -= n;
            if (audioLeft_ == 0)
                phase_ = Phase::kLength;
            break;
        }
        case Phase::kLength:
            // A length byte of 3 means 48 bytes of metadata. A length of 0 goes straight back to
            // audio, and the audio count restarts in either case.
            metaLeft_ = size_t{data[i++]} * 16;
            meta_.clear();
            phase_ = metaLeft_ ? Phase::kMeta : Phase::kAudio;
            audioLeft_ = metaint_;
            break;
        case Phase::kMeta: {
            const size_t n = size - i < metaLeft_ ? size - i : metaLeft_;
            meta_.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
            metaLeft_ -= n;
            if (metaLeft_ == 0) {
                // The block is padded with NUL bytes, which are cut off here. A block that is all
                // padding adds no text.
                const size_t end = meta_.find('\0');
                if (end != std::string::npos)
                    meta_.resize(end);
                if (!meta_.empty())
                    metas.push_back(meta_);
                phase_ = Phase::kAudio;
            }
            break;
        }
        }
    }
}

std::optional<std::string> StreamTitle(std::string_view meta)
{
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t at = meta.find(kKey);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t start = at + kKey.size();
    // The value normally ends at "';". Otherwise it ends at the last quote, or at the end of the
    // text if no quote follows the start.
    size_t end = meta.find("';", start);
    if (end == std::string_view::npos) {
        end = meta.rfind('\'');
        if (end == std::string_view::npos || end < start)
            end = meta.size();
    }
    return std::string(meta.substr(start, end - start));
}

} // namespace vu2::audio::detail
