#include "testbench/AmpRender.h"
#include "testbench/GuitarDi.h"
#include "testbench/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using vandrel::test::AmpSetting;

constexpr double kRate = 48000.0;

double loudnessOf(const std::vector<float>& x)
{
    return vandrel::test::integratedLoudness(x.data(), x.size(), kRate);
}

double peakDbfsOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return 20.0 * std::log10(double(peak));
}

class CleanAmpOutputLevel : public testing::TestWithParam<int>
{
};

// The amp's output is calibrated: a guitar DI at the default knobs (and output level 0 dB)
// comes back about as loud as it went in, and with every tone knob, the volume, the reverb
// and the input gain at their tops its peaks stay below full scale, through each stock
// cabinet.
TEST_P(CleanAmpOutputLevel, ADiKeepsItsLoudnessAndTheTopSettingsDoNotClip)
{
    const auto di = vandrel::test::guitarDi(2.0, -18.0); // a strummed chord, then single notes
    const std::vector<AmpSetting> cabinet { { "ir_a_stock", float(GetParam()) }, { "ir_blend", 0.0f } };
    const auto atDefaults = vandrel::test::renderThroughAmp(di, cabinet).output;
    EXPECT_NEAR(loudnessOf(atDefaults), loudnessOf(di), 3.0);

    auto topSettings = cabinet;
    for (const char* id : { "clean_volume", "clean_treble", "clean_bass", "clean_reverb" })
        topSettings.push_back({ id, 10.0f });
    topSettings.push_back({ "input_gain", 24.0f });
    EXPECT_LT(peakDbfsOf(vandrel::test::renderThroughAmp(di, topSettings).output), 0.0);
}

INSTANTIATE_TEST_SUITE_P(StockCabinets, CleanAmpOutputLevel, testing::Values(0, 1, 2));
} // namespace
