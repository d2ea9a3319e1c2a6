#pragma once

#include <array>

namespace amp_dsp
{
/** Names of the built-in cabinets, in the loader's order. The stock-cabinet parameters
    list exactly these items, so a saved index always names the same cabinet. */
inline constexpr int kNumStockCabinets = 3;

inline constexpr std::array<const char*, kNumStockCabinets> kStockCabinetNames {
    "1x12 Open Ceramic",
    "1x12 Open Alnico",
    "4x12 Closed Heavy",
};
} // namespace amp_dsp
