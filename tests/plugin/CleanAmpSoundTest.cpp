#include "plugin/CleanAmpProcessor.h"
#include "testbench/TestSignals.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace
{
using vandrel::test::processInBlocks;
using vandrel::test::setParameter;

constexpr double kRate = 48000.0;

double rmsOf(const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

double dbOf(double gain)
{
    return 20.0 * std::log10(gain);
}

/** Power spectrum (Hann window) of 2^order samples of x from `from`. */
std::vector<double> powerSpectrum(const float* x, int from, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> data(size_t(2 * size), 0.0f);
    for (int i = 0; i < size; ++i)
        data[size_t(i)] = x[from + i]
            * float(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
    fft.performFrequencyOnlyForwardTransform(data.data(), true);
    std::vector<double> power(size_t(size / 2));
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = double(data[k]) * data[k];
    return power;
}

double bandPower(const std::vector<double>& power, double loHz, double hiHz, double rate)
{
    const double binHz = rate / double(2 * power.size());
    double sum = 0.0;
    for (size_t k = size_t(loHz / binHz); k < power.size() && double(k) * binHz < hiHz; ++k)
        sum += power[k];
    return sum;
}

struct Rendered
{
    juce::AudioBuffer<float> output;
    double inputRms;
    float sagDb;
};

struct Knob
{
    const char* id;
    float value;
};

constexpr int kLength = int(kRate * 2.0);
constexpr int kSettled = int(kRate * 0.5); // the analysis skips the first note

Rendered play(int config, std::initializer_list<Knob> knobs)
{
    CleanAmpProcessor processor;
    setParameter(processor.apvts, "os_mode", float(config / 3));
    setParameter(processor.apvts, "os_factor", float(config % 3));
    for (const auto& knob : knobs)
        setParameter(processor.apvts, knob.id, knob.value);
    processor.prepareToPlay(kRate, 512);
    // The whole render is heard through the stock cabinets, however busy the machine.
    EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));

    juce::AudioBuffer<float> buffer(2, kLength);
    for (int i = 0; i < kLength; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, float(vandrel::test::guitarLike(i, kRate)));
    const double inputRms = rmsOf(buffer.getReadPointer(0), kSettled, kLength);
    processInBlocks(processor, buffer, 512);
    return { buffer, inputRms, processor.getSagMeterDb() };
}

/** Share of the power between loHz and hiHz, dB. */
double bandShareDb(const std::vector<double>& spectrum, double loHz, double hiHz)
{
    return 10.0 * std::log10(bandPower(spectrum, loHz, hiHz, kRate) / bandPower(spectrum, 0.0, kRate, kRate));
}

// The whole amp played like a guitar, in every oversampling configuration, at its default
// settings and with every knob and the input gain at the top: finite, no DC, no runaway,
// no clipping, nothing much above the guitar's range, and the supply reading in range.
TEST(CleanAmpSound, PlaysAGuitarSanely)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Knob> knobs;
        float peakBelow;
    };
    const Case cases[] = {
        { "defaults", {}, 1.0f },
        { "cranked",
          { { "input_gain", 24.0f },
            { "clean_volume", 10.0f },
            { "clean_treble", 10.0f },
            { "clean_bass", 10.0f },
            { "clean_reverb", 10.0f },
            { "clean_trem_speed", 10.0f },
            { "clean_trem_intensity", 10.0f } },
          1.0f }, // the amp's output trim keeps even this below full scale
    };

    for (const auto& c : cases)
        for (int config = 0; config < 6; ++config)
        {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", mode " << config / 3 << ", factor index " << config % 3);
            const auto rendered = play(config, c.knobs);
            ASSERT_TRUE(vandrel::test::allFinite(rendered.output));
            const float* y = rendered.output.getReadPointer(0);

            EXPECT_LT(rendered.output.getMagnitude(0, 0, kLength), c.peakBelow);

            double mean = 0.0;
            for (int i = kSettled; i < kLength; ++i)
                mean += y[i];
            mean /= double(kLength - kSettled);
            const double rms = rmsOf(y, kSettled, kLength);
            EXPECT_LT(std::abs(mean), 1.0e-3 * rms);

            // The notes are struck every half second: each half second sounds alike.
            EXPECT_NEAR(dbOf(rmsOf(y, kSettled, 2 * kSettled)), dbOf(rmsOf(y, 3 * kSettled, kLength)), 1.0);

            const auto spectrum = powerSpectrum(y, kSettled, 15);
            EXPECT_LT(bandShareDb(spectrum, 15000.0, kRate), -60.0);

            EXPECT_LT(rendered.sagDb, 0.0f);
            EXPECT_GE(rendered.sagDb, -5.2f);
        }
}

// At its default settings the clean amp keeps the notes' fundamentals on top and adds a
// little harmonic colour. A guitar DI comes back about as loud as it went in (the output
// level tests hold that); these three low partials, with nothing for the treble to lift,
// come back 7 dB quieter.
TEST(CleanAmpSound, DefaultsAreCleanWithALittleColour)
{
    const auto rendered = play(1, {});
    const float* y = rendered.output.getReadPointer(0);
    EXPECT_NEAR(dbOf(rmsOf(y, kSettled, kLength)) - dbOf(rendered.inputRms), -7.0, 1.5);

    const auto spectrum = powerSpectrum(y, kSettled, 15);
    EXPECT_GT(bandShareDb(spectrum, 80.0, 400.0), -1.0);
    const double colour = bandShareDb(spectrum, 400.0, 5000.0);
    EXPECT_GT(colour, -50.0);
    EXPECT_LT(colour, -20.0);
}
} // namespace
