#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace amp_dsp
{
/** How loud an impulse response makes a guitar through the amp, in dB on a scale of its
    own: its power response summed over the spectrum a guitar DI has at the amp's output
    (default knobs, the default post filters), weighted as a loudness meter weighs it. For
    two channels, their mean. Independent of the rate (an IR that keeps its gain when
    resampled keeps this figure), so it can be taken at the file's rate. Runs on a worker
    thread: it allocates and takes a transform of the whole response. */
double guitarLoudnessDb(const juce::AudioBuffer<float>& ir, double sampleRate);

/** The mean guitarLoudnessDb of the stock cabinets, worked out once on first use. */
double stockCabinetLoudnessDb();

/** The gain in dB that brings an impulse response to the stock cabinets' loudness on a
    guitar, rounded to 0.1 dB and kept within [kMinLevelMatchDb, kMaxLevelMatchDb]: a
    response normalised to full scale typically needs about -10 dB. Deterministic. */
float levelMatchGainDb(const juce::AudioBuffer<float>& ir, double sampleRate);

inline constexpr float kMinLevelMatchDb = -60.0f;
inline constexpr float kMaxLevelMatchDb = 30.0f;
} // namespace amp_dsp
