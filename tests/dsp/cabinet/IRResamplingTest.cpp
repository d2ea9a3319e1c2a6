/*
 * Checks amp_dsp::resampleToRate, which rewrites a buffer in place and reports success as a bool,
 * along with the besselI0 series. Inputs are decoded stock cabinet responses or generated sines,
 * and results are judged by length, mean, measured frequency and level, or spectral magnitude
 * rather than against stored output. Since the call overwrites its argument, tests that compare
 * before and after keep a separate copy of the input.
 */
#include "dsp/cabinet/IRResampling.h"
#include "tests/support/CabinetTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{
using vandrel::test::decodeStockCabinet;

// Channel c carries the samples times c + 1, so in a stereo buffer the second channel is twice the
// first and mixing up or sharing channels would show in a comparison.
juce::AudioBuffer<float> bufferOf(const std::vector<double>& samples, int channels = 1)
{
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(samples.size()));
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < samples.size(); ++i)
            buffer.setSample(c, static_cast<int>(i), static_cast<float>(samples[i] * (c + 1)));
    return buffer;
}

juce::AudioBuffer<float> sine(double hz, double rate, double seconds, double amplitude)
{
    const int n = static_cast<int>(seconds * rate);
    juce::AudioBuffer<float> buffer(1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample(
            0, i,
            static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * hz * i / rate)));
    return buffer;
}

/** Frequency from the spacing of rising zero crossings, and peak amplitude, over the middle
    of the signal (away from the edges the resampler cannot fill). */
std::pair<double, double> measureSine(const juce::AudioBuffer<float>& buffer, double rate)
{
    const float* x = buffer.getReadPointer(0);
    const int n = buffer.getNumSamples();
    // Skipping an eighth at each end also keeps x[i - 1] in bounds, provided the buffer has at
    // least 8 samples.
    const int from = n / 8, to = n - n / 8;

    double first = -1.0, last = -1.0, amplitude = 0.0;
    int crossings = 0;
    for (int i = from; i < to; ++i)
    {
        amplitude = std::max(amplitude, static_cast<double>(std::abs(x[i])));
        // Strict on one side and inclusive on the other, so a sample of exactly zero is counted
        // once.
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation places the crossing between samples: -0.2 followed by 0.6 gives
            // -0.2 / -0.8 = 0.25, a quarter of a sample after i - 1.
            const double at = (i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // N crossings span N - 1 periods. The signal must contain at least two rising crossings in the
    // measured range, otherwise this divides by zero.
    return { (crossings - 1) * rate / (last - first), amplitude };
}

// Evaluates the Fourier sum of channel 0 at one frequency, which need not fall on an FFT bin. The
// sum is not divided by the length, so it reads as the filter's gain at that frequency.
double magnitudeAt(const juce::AudioBuffer<float>& buffer, double hz, double rate)
{
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        re += buffer.getSample(0, i) * std::cos(w * i);
        im -= buffer.getSample(0, i) * std::sin(w * i);
    }
    return std::hypot(re, im);
}

TEST(IRResampling, BesselSeriesMatchesTheLibraryFunction)
{
    // Dividing by the reference makes the tolerance relative, which matters as the function grows
    // quickly with x.
    for (const double x : { 0.0, 0.5, 1.0, 2.5, 5.0, 8.5 })
        EXPECT_NEAR(amp_dsp::besselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 1.0e-12) << x;
}

TEST(IRResampling, SameRateLeavesTheBufferAsItIs)
{
    // With a DC offset, which only resampling removes.
    auto samples = decodeStockCabinet(0);
    for (auto& s : samples)
        s += 0.01;

    // Rates within 0.4 Hz of the target must count as equal and leave every sample bit-identical.
    for (const double fileRate : { 48000.0, 48000.4, 47999.6 })
    {
        auto buffer = bufferOf(samples, 2);
        const auto original = buffer;
        ASSERT_TRUE(amp_dsp::resampleToRate(buffer, fileRate, 48000.0));
        ASSERT_EQ(buffer.getNumSamples(), original.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ(buffer.getSample(c, i), original.getSample(c, i)) << fileRate << " at " << i;
    }
}

TEST(IRResampling, ChangesLengthByTheRatioAndRemovesDc)
{
    struct Case
    {
        double from, to;
        int length, expectedLength;
    };
    // Expected lengths round up: 300 * 96000 / 22050 = 1306.1 gives 1307, and a single sample at
    // 0.92 of the rate still gives 1.
    const Case cases[] = {
        { 44100.0, 48000.0, 2048, 2230 }, // ceil(2229.1)
        { 96000.0, 48000.0, 2048, 1024 },
        { 48000.0, 44100.0, 1, 1 },
        { 22050.0, 96000.0, 300, 1307 },
    };

    for (const auto& c : cases)
    {
        auto samples = decodeStockCabinet(1);
        samples.resize(static_cast<size_t>(c.length));
        for (auto& s : samples)
            s += 0.05;

        auto buffer = bufferOf(samples, 2);
        ASSERT_TRUE(amp_dsp::resampleToRate(buffer, c.from, c.to));
        ASSERT_EQ(buffer.getNumChannels(), 2);
        ASSERT_EQ(buffer.getNumSamples(), c.expectedLength) << c.from << " -> " << c.to;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = buffer.getReadPointer(ch);
            const double mean = std::accumulate(x, x + buffer.getNumSamples(), 0.0) / buffer.getNumSamples();
            EXPECT_NEAR(mean, 0.0, 1.0e-6) << c.from << " -> " << c.to << " channel " << ch;
        }
    }
}

TEST(IRResampling, SineKeepsItsFrequencyAndItsLevelPerSecond)
{
    // Samples are scaled by fileRate / targetRate so that an impulse response keeps its
    // gain; a sine's amplitude follows the same factor.
    for (const auto& [from, to] : std::vector<std::pair<double, double>> {
             { 44100.0, 48000.0 }, { 96000.0, 48000.0 }, { 48000.0, 44100.0 }, { 22050.0, 88200.0 } })
    {
        auto buffer = sine(1000.0, from, 0.25, 0.5);
        ASSERT_TRUE(amp_dsp::resampleToRate(buffer, from, to));

        const auto [hz, amplitude] = measureSine(buffer, to);
        EXPECT_NEAR(hz, 1000.0, 0.05) << from << " -> " << to;
        // Undoes the scaling before comparing: 44100 to 48000 turns 0.5 into about 0.459, and
        // multiplying by 48000 / 44100 restores it. The tolerance is 0.2 percent.
        EXPECT_NEAR(amplitude * to / from, 0.5, 0.5 * 0.002) << from << " -> " << to;
    }
}

TEST(IRResampling, ImpulseResponseKeepsItsGain)
{
    const auto original = bufferOf(decodeStockCabinet(2));
    for (const double to : { 44100.0, 96000.0, 192000.0 })
    {
        auto resampled = original;
        ASSERT_TRUE(amp_dsp::resampleToRate(resampled, 48000.0, to));
        // All probes lie well below 22050 Hz, half the lowest target rate, so the band limit does
        // not affect them.
        for (const double hz : { 200.0, 1000.0, 3000.0, 8000.0 })
        {
            const double before = 20.0 * std::log10(magnitudeAt(original, hz, 48000.0));
            const double after = 20.0 * std::log10(magnitudeAt(resampled, hz, to));
            EXPECT_NEAR(after, before, 0.1) << to << " Hz rate, at " << hz << " Hz";
        }
    }
}

TEST(IRResampling, UsesAtMostTwoSecondsOfInput)
{
    auto buffer = sine(100.0, 8000.0, 3.0, 0.5);
    ASSERT_TRUE(amp_dsp::resampleToRate(buffer, 8000.0, 16000.0));
    // Two seconds at 8000 Hz are 16000 input samples, doubled by the ratio; the full three seconds
    // would give 48000.
    EXPECT_EQ(buffer.getNumSamples(), 32000);
}

TEST(IRResampling, RefusesBadRatesAndStopsWhenAsked)
{
    const auto original = bufferOf(decodeStockCabinet(0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const auto& [from, to] : std::vector<std::pair<double, double>> {
             { 0.0, 48000.0 }, { 48000.0, 0.0 }, { -44100.0, 48000.0 }, { nan, 48000.0 }, { 44100.0, inf } })
    {
        auto buffer = original;
        EXPECT_FALSE(amp_dsp::resampleToRate(buffer, from, to)) << from << " -> " << to;
        EXPECT_EQ(buffer.getNumSamples(), original.getNumSamples());
    }

    int asked = 0;
    auto buffer = original;
    // The callback returns true on its first call, so a count of 1 shows that the resampler polls
    // it and does not ask again after being told to stop.
    EXPECT_FALSE(amp_dsp::resampleToRate(buffer, 44100.0, 48000.0, [&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(buffer.getNumSamples(), original.getNumSamples());
    // Length alone would not reveal a partial overwrite, so one sample is compared too.
    EXPECT_EQ(buffer.getSample(0, 8), original.getSample(0, 8));
}
} // namespace
