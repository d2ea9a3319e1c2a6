#pragma once

#include "dsp/tuner/TunerAnalyser.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vandrel::test
{
/** A reading and when it was taken, in seconds from the start of the signal. */
struct TimedReading
{
    double seconds = 0.0;
    amp_dsp::tuner::TunerReading reading;
};

/** Feeds the signal to a fresh analyser and reads it every intervalSeconds (20 a second,
    as the tuner's thread does), the first reading at firstSeconds. */
inline std::vector<TimedReading> readTuner(const std::vector<float>& signal, double rate,
                                           double firstSeconds = 0.05, double intervalSeconds = 0.05,
                                           double referenceHz = 440.0)
{
    amp_dsp::tuner::TunerAnalyser analyser;
    analyser.prepare(rate);
    analyser.setReferenceHz(referenceHz);

    std::vector<TimedReading> readings;
    std::size_t fed = 0;
    for (int k = 0;; ++k)
    {
        const double seconds = firstSeconds + k * intervalSeconds;
        const auto end = static_cast<std::size_t>(std::llround(seconds * rate));
        if (end > signal.size())
            break;
        analyser.push(signal.data() + fed, end - fed);
        fed = end;
        readings.push_back({ seconds, analyser.analyse() });
    }
    return readings;
}

inline double centsBetween(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}

/** Uniform white noise of the given RMS, the same every time for a seed. */
inline std::vector<float> whiteNoise(std::size_t length, double rms, std::uint32_t seed)
{
    std::vector<float> out(length);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(rms * std::sqrt(3.0) * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
    }
    return out;
}
} // namespace vandrel::test
