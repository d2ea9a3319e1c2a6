#pragma once

#include <algorithm>

/** What the stages around the engine accept from outside, as plain numbers: the range each
    setting is clamped to where it enters a stage, and where a fresh chain starts. The
    parameters that feed the stages are declared with these same numbers. */
namespace amp_dsp::ChainLimits
{
/** A setting's range and its value before anything is set, in the setting's own unit. */
struct Range
{
    float minimum;
    float maximum;
    float initial;

    constexpr float clamp(float value) const noexcept { return std::clamp(value, minimum, maximum); }
};

/** Input gain, dB. */
inline constexpr Range inputGainDb { -24.0f, 24.0f, 0.0f };

/** Noise-gate threshold, dB; at gateOffAtOrBelowDb and below the gate is off, so a fresh
    chain starts with it off. */
inline constexpr Range gateThresholdDb { -80.0f, -20.0f, -80.0f };
inline constexpr float gateOffAtOrBelowDb = -79.5f;

/** Oversampling: factor index 0, 1, 2 for 2x, 4x, 8x; mode 0 polyphase IIR half-band
    filters, 1 linear-phase FIR equiripple ones. */
inline constexpr int numOversamplingFactors = 3;
inline constexpr int initialFactorIndex = 1;
inline constexpr int numOversamplingModes = 2;
inline constexpr int initialModeIndex = 0;

/** Stock cabinets the two slots start with, by the loader's index. */
inline constexpr int initialStockCabinetA = 0;
inline constexpr int initialStockCabinetB = 1;

/** Post high-pass and low-pass cutoffs, hertz. */
inline constexpr Range postHighPassHz { 40.0f, 200.0f, 80.0f };
inline constexpr Range postLowPassHz { 3000.0f, 18000.0f, 12000.0f };

/** Output level, dB. */
inline constexpr Range outputLevelDb { -24.0f, 24.0f, 0.0f };
} // namespace amp_dsp::ChainLimits
