/*
 * Cuts the bytes a rewrite wrote over out of the carried ranges, splitting any range that holds
 * the cut into its parts before and after it.
 */
#include "base/RewriteReport.h"

namespace vu2 {

void CutWritten(std::vector<CarriedRange>& ranges, uint64_t at, uint64_t length)
{
    const uint64_t end = at + length;
    std::vector<CarriedRange> kept;
    kept.reserve(ranges.size() + 1);
    for (const CarriedRange& r : ranges) {
        const uint64_t rEnd = r.New + r.Length;
        if (rEnd <= at || r.New >= end || length == 0) {
            kept.push_back(r);
            continue;
        }
        if (r.New < at)
            kept.push_back({r.Old, r.New, at - r.New});
        // E.g. New 10 Length 20 cut at 15 for 5 keeps New 10 Length 5, then Old+10 at New 20
        // Length 10.
        if (rEnd > end)
            kept.push_back({r.Old + (end - r.New), end, rEnd - end});
    }
    ranges = std::move(kept);
}

} // namespace vu2
