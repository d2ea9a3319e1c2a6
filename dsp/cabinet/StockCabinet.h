#pragma once

namespace amp_dsp
{
/** One built-in cabinet impulse response: a complete 48 kHz mono 24-bit WAV file compiled
    into the program. */
struct StockCabinet
{
    int id;
    const char* name; ///< shown in the editor and listed by the stock-cabinet parameters
    const char* description;
    const void* data; ///< the WAV file's bytes
    int size; ///< in bytes
};

/** The stock cabinet at index; any index outside the table gives entry 0. */
const StockCabinet& getStockCabinet(int index) noexcept;
} // namespace amp_dsp
