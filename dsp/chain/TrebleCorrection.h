#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace amp_dsp
{
/** Gives back the treble that running the engine at only twice the host's rate takes away.

    The engine's anti-aliasing (first-order antiderivatives of its clipping curves and a
    two-sample average before the power stage) averages neighbouring samples at its own
    rate; at 2x that reaches into the audible band: against 8x, -1.5 dB at 14 kHz and
    -3.2 dB at 16 kHz for a 48 kHz host, -4.4 dB at 16 kHz at 44.1 kHz. After the
    down-sampler, a peaking filter centred at 16.3 kHz (or at 0.355 of the rate where that
    is lower) with a gain and width that follow how close that lies to the top of the band
    brings 2x within about 0.5 dB of 8x from 20 Hz to 16 kHz at 44.1 and 48 kHz, and lifts
    the aliasing that lies in the same band no more than the treble itself. From about
    60 kHz the loss stays within 0.4 dB and the filter does nothing. */
class TrebleCorrection
{
public:
    /** Designs the filter for the host's rate and clears it. */
    void prepare(double sampleRate) noexcept;

    void reset() noexcept;

    /** Whether the filter changes anything at the prepared rate. */
    bool isActive() const noexcept { return active; }

    /** The filter's gain at hz, dB (for tests and reports). */
    double gainDbAt(double hz) const noexcept;

    /** Filters the block in place (one or two channels, each its own state); a sample that
        is not a finite number counts as silence. With `skipsSilence`, a silent channel whose
        state is clear is left as it is: filtering it gives zeros and leaves the state so. */
    void process(juce::dsp::AudioBlock<float>& block, bool skipsSilence = true) noexcept;

    /** True when the channel's state holds only zeros. */
    bool isClear(size_t channel) const noexcept
    {
        return state[channel][0] == 0.0 && state[channel][1] == 0.0;
    }

    /** Gives channel `to` the state of channel `from`. */
    void copyChannelState(size_t to, size_t from) noexcept { state[to] = state[from]; }

private:
    double sampleRate = 48000.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool active = false;
    std::array<std::array<double, 2>, 2> state {};
};
} // namespace amp_dsp
