#pragma once

namespace amp_dsp::wdft
{
/** How a diode pair is solved. Good: only the forward-biased diode of the pair is modelled.
    Best: both diodes, through a difference of two Wright omega terms. A single diode has
    one exact form, so the choice does not change DiodeT. */
enum class DiodeQuality
{
    Good,
    Best,
};
} // namespace amp_dsp::wdft
