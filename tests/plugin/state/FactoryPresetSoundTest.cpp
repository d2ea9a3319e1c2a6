#include "plugin/CleanAmpProcessor.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "testbench/AmpRender.h"
#include "testbench/GuitarDi.h"
#include "testbench/Loudness.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <vector>

namespace
{
using vandrel::test::AmpSetting;

constexpr double kRate = 48000.0;

struct Measure
{
    double loudness = 0.0; // LUFS
    double peakDbfs = 0.0;
    double brightnessDb = 0.0; // energy at 2 to 6 kHz against 100 to 500 Hz: where the tone sits
    bool finite = true;
};

Measure measure(const std::vector<float>& x)
{
    Measure m;
    m.loudness = vandrel::test::integratedLoudness(x.data(), x.size(), kRate);
    float peak = 0.0f;
    for (const float v : x)
    {
        m.finite = m.finite && std::isfinite(v);
        peak = std::max(peak, std::abs(v));
    }
    m.peakDbfs = 20.0 * std::log10(double(peak) + 1.0e-12);

    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> frame(2 * size);
    std::vector<double> power(size / 2 + 1, 0.0);
    for (std::size_t start = 0; start + size <= x.size(); start += size / 2)
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[size_t(i)] = x[start + size_t(i)]
                * float(0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * i / size));
        fft.performFrequencyOnlyForwardTransform(frame.data());
        for (int k = 0; k <= size / 2; ++k)
            power[size_t(k)] += double(frame[size_t(k)]) * frame[size_t(k)];
    }
    double high = 1.0e-30, low = 1.0e-30;
    for (int k = 1; k <= size / 2; ++k)
    {
        const double hz = k * kRate / size;
        if (hz >= 2000.0 && hz < 6000.0)
            high += power[size_t(k)];
        else if (hz >= 100.0 && hz < 500.0)
            low += power[size_t(k)];
    }
    m.brightnessDb = 10.0 * std::log10(high / low);
    return m;
}

std::vector<AmpSetting> settingsOf(const amp_ui::FactoryPreset& preset)
{
    std::vector<AmpSetting> settings;
    for (const auto& [id, value] : preset.settings)
        settings.push_back({ id, value });
    return settings;
}

/** The DI and every preset rendered once, for all the cases below. */
struct Renders
{
    Renders()
    {
        di = vandrel::test::guitarDi(4.0, -18.0);
        input = measure(di);
        for (const auto& preset : amp_ui::cleanFactoryPresets())
            presets.push_back(measure(vandrel::test::renderThroughAmp(di, settingsOf(preset)).output));
    }

    std::vector<float> di;
    Measure input;
    std::vector<Measure> presets;
};

const Renders& renders()
{
    static const Renders instance;
    return instance;
}

// Each factory preset, on a guitar DI, plays finite, audible sound inside the amp's
// calibrated window (within 3 dB of the DI's own loudness, peaks below full scale), and
// within 1.5 dB of the first preset, so that stepping through them does not jump in level.
TEST(FactoryPresetSound, EveryPresetPlaysInsideTheCalibratedLevelWindow)
{
    const auto& r = renders();
    const auto& table = amp_ui::cleanFactoryPresets();
    std::cout << std::fixed << std::setprecision(1) << "DI: " << r.input.loudness << " LUFS, peak "
              << r.input.peakDbfs << " dBFS\n";
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& m = r.presets[i];
        SCOPED_TRACE(table[i].name);
        std::cout << std::setw(20) << table[i].name << ": " << m.loudness << " LUFS, peak " << m.peakDbfs
                  << " dBFS, brightness " << m.brightnessDb << " dB\n";
        EXPECT_TRUE(m.finite);
        EXPECT_NEAR(m.loudness, r.input.loudness, 3.0);
        EXPECT_NEAR(m.loudness, r.presets.front().loudness, 1.5);
        EXPECT_LT(m.peakDbfs, -1.0);
    }
}

// The presets sound as their names say: the bright one brighter than the default, the
// jazz one darker.
TEST(FactoryPresetSound, BrightIsBrighterAndJazzIsDarkerThanTheDefault)
{
    const auto& r = renders();
    const auto& table = amp_ui::cleanFactoryPresets();
    const auto brightnessOf = [&](const char* name)
    {
        const auto found
            = std::find_if(table.begin(), table.end(),
                           [&](const amp_ui::FactoryPreset& p) { return juce::String(p.name) == name; });
        return r.presets[size_t(found - table.begin())].brightnessDb;
    };
    EXPECT_GT(brightnessOf("Bright Clean"), brightnessOf("Vandrel Default") + 1.0);
    EXPECT_LT(brightnessOf("Warm Jazz"), brightnessOf("Vandrel Default") - 3.0);
}
} // namespace
