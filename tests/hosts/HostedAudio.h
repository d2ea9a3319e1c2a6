#pragma once

#include "testbench/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vandrel::test
{
/** Two channels of audio for a host to feed through a plug-in, and what the tests measure
    on what comes back. */
struct StereoAudio
{
    explicit StereoAudio(int numSamples)
        : left(static_cast<size_t>(numSamples), 0.0f), right(static_cast<size_t>(numSamples), 0.0f)
    {
    }

    /** The plucked-string test signal on both channels, at a DI level. */
    static StereoAudio guitar(double numSamples, double rate)
    {
        StereoAudio audio(static_cast<int>(numSamples));
        for (size_t i = 0; i < audio.left.size(); ++i)
            audio.left[i] = audio.right[i] = static_cast<float>(guitarLike(static_cast<long>(i), rate));
        return audio;
    }

    int size() const noexcept { return static_cast<int>(left.size()); }

    /** RMS of both channels over [from, to), in dBFS. */
    double rmsDb(int from, int to) const
    {
        double sum = 0.0;
        for (const auto* channel : { &left, &right })
            for (int i = from; i < to; ++i)
                sum += static_cast<double>((*channel)[static_cast<size_t>(i)])
                    * static_cast<double>((*channel)[static_cast<size_t>(i)]);
        return 10.0 * std::log10(std::max(sum / (2.0 * (to - from)), 1.0e-30));
    }

    std::vector<float> left;
    std::vector<float> right;
};

/** The RMS of the difference of two takes (left channels), relative to the RMS of the first. */
inline double relativeDifference(const StereoAudio& a, const StereoAudio& b)
{
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        difference += (double(a.left[i]) - b.left[i]) * (double(a.left[i]) - b.left[i]);
        level += double(a.left[i]) * a.left[i];
    }
    return std::sqrt(difference / std::max(level, 1.0e-30));
}

/** What an amp with its default settings must give for the guitar: finite samples on both
    channels, clearly audible, below clipping, and centred on zero. */
inline void expectSaneAmpOutput(const StereoAudio& output, double rate)
{
    // The first fifty milliseconds are left out: the cabinet responses may still be arriving.
    const auto from = static_cast<size_t>(0.05 * rate);
    for (const auto* channel : { &output.left, &output.right })
    {
        const bool finite
            = std::all_of(channel->begin(), channel->end(), [](float x) { return std::isfinite(x); });
        ASSERT_TRUE(finite);

        double peak = 0.0;
        double sum = 0.0;
        double sumOfSquares = 0.0;
        for (size_t i = from; i < channel->size(); ++i)
        {
            const double x = (*channel)[i];
            peak = std::max(peak, std::abs(x));
            sum += x;
            sumOfSquares += x * x;
        }

        const double count = static_cast<double>(channel->size() - from);
        const double rmsDb = 10.0 * std::log10(std::max(sumOfSquares / count, 1.0e-30));
        // The guitar comes out near -28.5 dB RMS at the defaults (less while the cabinets
        // arrive on a busy machine); the level itself is held by the output-level tests, so
        // this bound only tells a playing amp from a silent one.
        EXPECT_GT(rmsDb, -40.0) << "next to silent";
        EXPECT_LT(peak, 1.0) << "clips";
        EXPECT_LT(std::abs(sum / count), 0.01) << "off centre";
    }
}
} // namespace vandrel::test
