// A network stream's body with ICY metadata, cut into pieces anywhere. The
// first two bytes are the metadata interval (small ones included), the third
// picks how the rest is cut. However it is cut, the split must be the same,
// and every byte must be accounted for as audio, a length byte or metadata.

#include "FuzzSupport.h"

#include "audio/net/IcyParser.h"

#include <string>
#include <vector>

using vu2::audio::detail::IcyParser;
using vu2::audio::detail::StreamTitle;
using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input in(data, size);
    const size_t metaint = in.U16() % 2048;
    const size_t piece = 1 + in.U8() % 61;
    const std::span<const uint8_t> body = in.Rest();

    std::vector<uint8_t> audioWhole, audioCut;
    std::vector<std::string> metasWhole, metasCut;
    IcyParser whole(metaint), cut(metaint);
    whole.Feed(body.data(), body.size(), audioWhole, metasWhole);
    for (size_t at = 0; at < body.size(); at += piece)
        cut.Feed(body.data() + at, std::min(piece, body.size() - at), audioCut, metasCut);
    cut.Feed(body.data(), 0, audioCut, metasCut);

    Check(audioWhole == audioCut && metasWhole == metasCut, "the split does not depend on the cuts");
    Check(audioWhole.size() <= body.size(), "no more audio than bytes");
    if (metaint == 0)
        Check(audioWhole.size() == body.size(), "without an interval every byte is audio");
    else
        Check(audioWhole.size() >= std::min(body.size(), metaint), "the first interval is all audio");
    size_t metaBytes = 0;
    for (const std::string& m : metasWhole) {
        Check(!m.empty() && m.find('\0') == std::string::npos, "metadata without its padding");
        Check(m.size() <= 255 * 16, "one block holds at most 4080 bytes");
        metaBytes += m.size();
        if (const auto title = StreamTitle(m))
            Check(title->size() < m.size() && m.find(*title) != std::string::npos, "the title is part of the block");
    }
    Check(audioWhole.size() + metaBytes <= body.size(), "every byte counted once");

    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (const auto title = StreamTitle(text))
        Check(text.find(*title) != std::string_view::npos, "the title is part of the text");
    return 0;
}
