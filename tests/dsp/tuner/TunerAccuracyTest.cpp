#include "testbench/PluckedString.h"
#include "tests/dsp/tuner/TunerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using amp_dsp::tuner::nearestNote;
using amp_dsp::tuner::TunerReading;
using vandrel::test::centsBetween;

constexpr double kRate = 48000.0;
constexpr double kPluckAt = 0.2; // seconds of hiss and hum before the string sounds

struct GuitarString
{
    const char* name;
    double hz;
    double inharmonicity; // wound strings are stretched least, a fretted plain string most
    double decaySeconds;
    double firstReadingSeconds; // the latest a steady reading may come after the pluck
};

// The open strings of standard tuning, drop D, a 7-string's low B and the 12th fret of the
// high E. The low B's frames are longest (four of its 32 ms periods, and the period before
// them that the pluck may share): its first reading comes later.
constexpr GuitarString kStrings[] = {
    { "B0", 30.868, 4.0e-5, 3.0, 0.30 },  { "D2", 73.416, 5.0e-5, 2.5, 0.15 },
    { "E2", 82.407, 5.0e-5, 2.5, 0.15 },  { "A2", 110.0, 6.0e-5, 2.5, 0.15 },
    { "D3", 146.832, 8.0e-5, 2.0, 0.15 }, { "G3", 195.998, 1.0e-4, 2.0, 0.15 },
    { "B3", 246.942, 1.2e-4, 1.8, 0.15 }, { "E4", 329.628, 1.5e-4, 1.5, 0.15 },
    { "E5", 659.255, 4.0e-4, 1.0, 0.15 },
};
constexpr double kDetuneCents[] = { -23.0, -7.0, 0.0, 4.0, 31.0 };

TEST(TunerAccuracy, PluckedStringsReadWithinACentWithoutOctaveErrorsAndSoon)
{
    std::string table = "string  detune  first reading (s)  worst after it (cents)\n";
    int index = 0;
    for (const auto& string : kStrings)
        for (const double detune : kDetuneCents)
        {
            vandrel::test::PluckedString pluck;
            pluck.hz = string.hz * std::exp2(detune / 1200.0);
            pluck.inharmonicity = string.inharmonicity;
            pluck.decaySeconds = string.decaySeconds;
            pluck.seed = static_cast<std::uint32_t>(++index);
            const auto signal = pluck.render(kPluckAt + 1.3, kRate, kPluckAt);

            // The readings fall at a different point of the pluck in each case.
            const double phase = 0.01 * (index % 5);
            const auto readings = vandrel::test::readTuner(signal, kRate, 0.05 + phase);

            const auto expected = nearestNote(pluck.hz, 440.0);
            double firstSteady = -1.0, worst = 0.0;
            bool sounding = false;
            for (const auto& [seconds, reading] : readings)
            {
                const double sincePluck = seconds - kPluckAt;
                SCOPED_TRACE(std::string(string.name) + " " + std::to_string(detune) + " cents at "
                             + std::to_string(sincePluck) + " s");
                if (sincePluck < 0.0)
                {
                    EXPECT_FALSE(reading.hasNote()) << "read " << reading.hz << " Hz before the pluck";
                    continue;
                }

                // Once read, the ringing string is read at every step.
                sounding = sounding || reading.hasNote();
                if (!sounding)
                    continue;
                ASSERT_EQ(reading.state, TunerReading::State::live);

                // Never another note, let alone an octave or a fifth off, even in the attack.
                EXPECT_STREQ(reading.note.name(), expected.name());
                EXPECT_EQ(reading.note.octave, expected.octave);

                // The first steady reading is the first of those within a cent from then on.
                const double error = std::abs(centsBetween(reading.hz, pluck.hz));
                if (error > 1.0)
                    firstSteady = -1.0;
                else if (firstSteady < 0.0)
                    firstSteady = sincePluck;
                if (firstSteady >= 0.0)
                    worst = std::max(worst, error);
            }

            EXPECT_GT(firstSteady, 0.0) << string.name << " " << detune << ": never read";
            EXPECT_LE(firstSteady, string.firstReadingSeconds) << string.name << " " << detune;

            char line[96];
            std::snprintf(line, sizeof line, "%-6s  %+5.0f   %16.3f  %22.3f\n", string.name, detune,
                          firstSteady, worst);
            table += line;
        }
    std::printf("%s", table.c_str());
}

TEST(TunerAccuracy, SteadyTonesReadWithinHalfACentOverTheWholeRange)
{
    enum class Shape
    {
        sine,
        sawtooth, // every harmonic, at 1/n
        weakFundamental, // a sawtooth whose fundamental is 14 dB below its second harmonic
    };
    const struct
    {
        double hz;
        Shape shape;
        double rate;
    } cases[] = {
        { 27.5, Shape::sine, 48000.0 },        { 30.868, Shape::sawtooth, 48000.0 },
        { 82.407, Shape::sine, 44100.0 },      { 82.407, Shape::weakFundamental, 96000.0 },
        { 440.0, Shape::sine, 48000.0 },       { 440.0, Shape::sawtooth, 44100.0 },
        { 1046.5, Shape::sawtooth, 48000.0 },  { 1280.9, Shape::weakFundamental, 48000.0 },
        { 1500.0, Shape::sine, 48000.0 },      { 1538.7, Shape::weakFundamental, 44100.0 },
        { 1500.0, Shape::sawtooth, 192000.0 }, { 1600.0, Shape::sawtooth, 44100.0 },
    };

    for (const auto& tone : cases)
    {
        SCOPED_TRACE(std::to_string(tone.hz) + " Hz at " + std::to_string(tone.rate));
        auto signal = vandrel::test::whiteNoise(static_cast<std::size_t>(0.6 * tone.rate), 1.0e-4, 3);
        for (std::size_t i = 0; i < signal.size(); ++i)
        {
            const double phase = 6.283185307179586 * tone.hz * static_cast<double>(i) / tone.rate;
            double value = 0.0;
            for (int n = 1;
                 n * tone.hz < std::min(12000.0, 0.45 * tone.rate) && (tone.shape != Shape::sine || n == 1);
                 ++n)
                value += (n == 1 && tone.shape == Shape::weakFundamental ? 0.1 : 1.0 / n) * 0.25
                    * std::sin(n * phase + 0.3 * n * n);
            signal[i] += static_cast<float>(value);
        }

        const auto readings = vandrel::test::readTuner(signal, tone.rate);
        int live = 0;
        for (const auto& [seconds, reading] : readings)
        {
            // The lowest tones take two of their periods to be found, and then four more.
            if (seconds < 0.3)
                continue;
            ASSERT_EQ(reading.state, TunerReading::State::live) << "at " << seconds << " s";
            EXPECT_NEAR(centsBetween(reading.hz, tone.hz), 0.0, 0.5) << "at " << seconds << " s";
            ++live;
        }
        EXPECT_GT(live, 4);
    }
}

TEST(TunerAccuracy, SilenceHissAndNoiseGiveNoNote)
{
    const auto pink = [](std::size_t length, double rms)
    {
        // White noise through three one-pole stages: a 1/f spectrum over the audio band.
        auto white = vandrel::test::whiteNoise(length, 1.0, 11);
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, sum = 0.0;
        std::vector<float> out(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const double w = white[i];
            b0 = 0.99765 * b0 + 0.0990460 * w;
            b1 = 0.96300 * b1 + 0.2965164 * w;
            b2 = 0.57000 * b2 + 1.0526913 * w;
            const double y = b0 + b1 + b2 + 0.1848 * w;
            out[i] = static_cast<float>(y);
            sum += y * y;
        }
        const double gain = rms / std::sqrt(sum / static_cast<double>(length));
        for (auto& x : out)
            x = static_cast<float>(x * gain);
        return out;
    };

    const std::size_t length = static_cast<std::size_t>(1.5 * kRate);
    const struct
    {
        const char* name;
        std::vector<float> signal;
    } cases[] = {
        { "silence", std::vector<float>(length, 0.0f) },
        { "a DI's hiss", vandrel::test::whiteNoise(length, 1.0e-4, 5) },
        { "white noise at -20 dBFS", vandrel::test::whiteNoise(length, 0.1, 7) },
        { "white noise at -50 dBFS", vandrel::test::whiteNoise(length, 0.00316, 8) },
        { "pink noise at -20 dBFS", pink(length, 0.1) },
    };

    for (const auto& [name, signal] : cases)
        for (const auto& [seconds, reading] : vandrel::test::readTuner(signal, kRate))
            EXPECT_FALSE(reading.hasNote()) << name << " read " << reading.hz << " Hz at " << seconds << " s";
}
} // namespace
