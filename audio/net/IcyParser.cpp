/*
 * Splits an ICY body into audio and metadata with a three-phase state machine. Its counters
 * persist between Feed calls, so a block may be cut at any byte. StreamTitle then picks the title
 * out of one finished metadata text.
 */
#include "audio/net/IcyParser.h"

namespace vu2::audio::detail {

void IcyParser::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& audio, std::vector<std::string>& metas)
{
    if (m_metaint == 0) {
        audio.insert(audio.end(), data, data + size);
        return;
    }
    size_t i = 0;
    while (i < size) {
        switch (m_phase) {
        case Phase::kAudio: {
            const size_t n = size - i < m_audioLeft ? size - i : m_audioLeft;
            audio.insert(audio.end(), data + i, data + i + n);
            i += n;
            m_audioLeft -= n;
            if (m_audioLeft == 0)
                m_phase = Phase::kLength;
            break;
        }
        case Phase::kLength:
            // A length byte of 0 means no metadata this time, and the audio countdown restarts at
            // metaint either way. For example, L = 3 gives 48 text bytes.
            m_metaLeft = size_t{data[i++]} * 16;
            m_meta.clear();
            m_phase = m_metaLeft ? Phase::kMeta : Phase::kAudio;
            m_audioLeft = m_metaint;
            break;
        case Phase::kMeta: {
            const size_t n = size - i < m_metaLeft ? size - i : m_metaLeft;
            m_meta.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
            m_metaLeft -= n;
            if (m_metaLeft == 0) {
                // Cuts at the first zero byte to drop the padding; a block of only zeros becomes
                // empty and is not reported.
                const size_t end = m_meta.find('\0');
                if (end != std::string::npos)
                    m_meta.resize(end);
                if (!m_meta.empty())
                    metas.push_back(m_meta);
                m_phase = Phase::kAudio;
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
    size_t end = meta.find("';", start);
    if (end == std::string_view::npos) {
        // Without "';", the last quote ends the title, unless that quote lies before the start
        // (the opening quote itself); then the title runs to the text's end.
        end = meta.rfind('\'');
        if (end == std::string_view::npos || end < start)
            end = meta.size();
    }
    return std::string(meta.substr(start, end - start));
}

} // namespace vu2::audio::detail
