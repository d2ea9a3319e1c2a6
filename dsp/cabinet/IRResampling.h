#pragma once

#include "dsp/cabinet/AbortCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace amp_dsp
{
/** The zeroth-order modified Bessel function of the first kind, by its power series. */
double besselI0(double x) noexcept;

/** Brings an impulse response from fileRate to targetRate in place.

    Within half a hertz the buffer is used unchanged. Otherwise every channel is resampled
    with a Kaiser-windowed sinc (beta 8.5, 32 source samples each side, cutoff at 0.96 of
    the lower Nyquist frequency), scaled by fileRate / targetRate so that the response keeps
    its gain, and its mean is removed. The input is taken as at most two seconds long, so
    the result never holds more than two seconds at targetRate.

    Returns false, leaving the buffer unchanged, when a rate is not a positive finite number
    or shouldAbort asks to stop (it is asked every few thousand output samples). Runs on a
    worker thread; the work grows with the length and the rates. */
bool resampleToRate(juce::AudioBuffer<float>& buffer, double fileRate, double targetRate,
                    const AbortCheck& shouldAbort = {});
} // namespace amp_dsp
