/*
 * Builds the shared tanh table and flattens two tables into one pair, which holds copies and so
 * does not need its sources afterwards.
 */
#include "dsp/core/AntiderivativeTable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace amp_dsp
{

const AntiderivativeTable& AntiderivativeTable::hyperbolicTangent() noexcept
{
    // Built once, on the first call, which therefore allocates: 16 units at 16 nodes each give 256
    // intervals.
    static const AntiderivativeTable table([](double x) { return std::tanh(x); },
                                           [](double x) { return 1.0 - std::tanh(x) * std::tanh(x); }, 16.0);
    return table;
}

AntiderivativePair::AntiderivativePair(const AntiderivativeTable& positiveSide,
                                       const AntiderivativeTable& negativeSide)
{
    const AntiderivativeTable* tables[2] = { &positiveSide, &negativeSide };
    std::size_t first = 0;
    for (int k = 0; k < 2; ++k)
    {
        const AntiderivativeTable& table = *tables[k];
        // The positive side must come first, at index 0, because the two-lane lookup adds an
        // offset only for negative lanes; with two tanh tables the negative side starts at 256.
        sides[k] = { table.endPosition, table.tailOffset, table.tailSlope, static_cast<std::int32_t>(first) };
        for (const auto& interval : table.intervals)
        {
            Interval copy {};
            std::copy(std::begin(interval.coefficients), std::end(interval.coefficients), copy.coefficients);
            intervals.push_back(copy);
        }
        first = intervals.size();
    }
}

} // namespace amp_dsp
