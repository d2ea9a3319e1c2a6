/*
 * Holds the table of built-in cabinet responses and looks entries up by index, pairing each name
 * from the shared list with WAV bytes compiled into the program.
 */
#include "dsp/cabinet/StockCabinet.h"

#include "dsp/cabinet/StockCabinetNames.h"

#include <VandrelResources.h>

#include <array>
#include <cstddef>

namespace amp_dsp
{
const StockCabinet& getStockCabinet(int index) noexcept
{
    // Built on first use: the resource pointers are initialised in another translation unit.
    static const std::array<StockCabinet, kNumStockCabinets> stockCabinets { {
        { 0, kStockCabinetNames[0], "12-inch Ceramic", VandrelResources::open_1x12_ceramic_wav,
          VandrelResources::open_1x12_ceramic_wavSize },
        { 1, kStockCabinetNames[1], "12-inch Alnico", VandrelResources::open_1x12_alnico_wav,
          VandrelResources::open_1x12_alnico_wavSize },
        { 2, kStockCabinetNames[2], "4x12 Heavy Ceramic", VandrelResources::closed_4x12_heavy_wav,
          VandrelResources::closed_4x12_heavy_wavSize },
    } };

    // Catches negative indices as well as 3 and above, so the unsigned cast below stays within the
    // table.
    if (index < 0 || index >= kNumStockCabinets)
        index = 0;

    return stockCabinets[static_cast<std::size_t>(index)];
}
} // namespace amp_dsp
