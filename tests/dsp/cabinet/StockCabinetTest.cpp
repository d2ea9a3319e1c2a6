/*
 * Checks the built-in cabinet responses against a table of expected figures, from lookup by id
 * through the raw WAV header to the decoded samples and their spectrum. The header test reads the
 * resource bytes directly with the little-endian helpers, while the time and magnitude tests work
 * on what decodeStockCabinet returns. The loops use the cabinet id as the index into kExpected, so
 * its rows must stay in id order, one for each cabinet.
 */
#include "dsp/cabinet/StockCabinet.h"
#include "dsp/cabinet/StockCabinetNames.h"
#include "tests/support/CabinetTestUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

namespace
{
using vandrel::test::decodeStockCabinet;

// The values are in hertz. Entry i is the probe frequency for magnitudeDb[i] in each kExpected
// row, so the two must change together.
constexpr std::array<double, 12> kHz { 50, 100, 200, 500, 1000, 2000, 3000, 4000, 6000, 8000, 10000, 15000 };

struct Expected
{
    const char* name;
    const char* description;
    int peakIndex;
    double peakValue;
    int energySpan;
    std::array<double, 12> magnitudeDb;
};

const Expected kExpected[] = {
    { "1x12 Open Ceramic",
      "12-inch Ceramic",
      8,
      0.319,
      154,
      { -12.9, 2.5, -0.4, 1.2, -3.7, 4.1, 3.2, 3.8, -4.5, -10.9, -19.9, -42.9 } },
    { "1x12 Open Alnico",
      "12-inch Alnico",
      8,
      0.300,
      137,
      { -16.4, -0.9, -0.2, -1.0, 0.4, 5.1, 4.7, 3.0, -7.7, -14.4, -23.6, -46.8 } },
    { "4x12 Closed Heavy",
      "4x12 Heavy Ceramic",
      10,
      0.287,
      303,
      { -8.4, 6.4, -2.8, 0.6, -2.2, 5.0, 4.2, 2.8, -5.1, -17.2, -30.9, -65.6 } },
};

std::uint32_t le32(const std::uint8_t* p)
{
    // The top byte is widened before its shift because p[3] << 24 as an int could reach the sign
    // bit. Hex bytes 24 18 00 00 give 0x1824, which is 6180.
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16))
        | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

// Evaluates the Fourier sum at one frequency without scaling by length, so 0 dB means a sine at hz
// passes at unchanged level. The rate is fixed, so x must hold samples at 48 kHz.
double magnitudeDbAt(const std::vector<double>& x, double hz)
{
    const double w = juce::MathConstants<double>::twoPi * hz / 48000.0;
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos(w * static_cast<double>(n));
        im -= x[n] * std::sin(w * static_cast<double>(n));
    }
    return 20.0 * std::log10(std::hypot(re, im));
}

TEST(StockCabinet, TableListsTheThreeCabinetsAndFallsBackToTheFirst)
{
    for (int index = 0; index < amp_dsp::kNumStockCabinets; ++index)
    {
        const auto& stock = amp_dsp::getStockCabinet(index);
        EXPECT_EQ(stock.id, index);
        EXPECT_STREQ(stock.name, kExpected[index].name);
        EXPECT_STREQ(stock.name, amp_dsp::kStockCabinetNames[static_cast<size_t>(index)]);
        EXPECT_STREQ(stock.description, kExpected[index].description);
        // A 44-byte header plus 2048 samples of 3 bytes: 44 + 6144 = 6188.
        EXPECT_EQ(stock.size, 6188);
        ASSERT_NE(stock.data, nullptr);
    }

    // Comparing addresses demands the first entry itself, not an equal copy. 3 is the first id
    // past the table.
    for (const int unknown : { -1, 3, 99, std::numeric_limits<int>::min() })
        EXPECT_EQ(&amp_dsp::getStockCabinet(unknown), &amp_dsp::getStockCabinet(0)) << unknown;
}

TEST(StockCabinet, ResourceIsA24BitMono48kHzWavOf2048Samples)
{
    for (int index = 0; index < amp_dsp::kNumStockCabinets; ++index)
    {
        SCOPED_TRACE(kExpected[index].name);
        const auto& stock = amp_dsp::getStockCabinet(index);
        const auto* b = static_cast<const std::uint8_t*>(stock.data);

        EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
        // The RIFF size leaves out its own 8-byte chunk header: 6188 - 8 = 6180.
        EXPECT_EQ(le32(b + 4), 6180u);
        EXPECT_EQ(std::memcmp(b + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(b + 16), 16u);
        EXPECT_EQ(le16(b + 20), 1u); // PCM
        EXPECT_EQ(le16(b + 22), 1u); // channels
        EXPECT_EQ(le32(b + 24), 48000u); // rate
        EXPECT_EQ(le32(b + 28), 144000u); // bytes per second
        EXPECT_EQ(le16(b + 32), 3u); // block align
        EXPECT_EQ(le16(b + 34), 24u); // bits
        EXPECT_EQ(std::memcmp(b + 36, "data", 4), 0);
        EXPECT_EQ(le32(b + 40), 6144u);
        EXPECT_EQ(decodeStockCabinet(index).size(), 2048u);
    }
}

TEST(StockCabinet, ResponseHasTheDesignedTimeShape)
{
    for (int index = 0; index < amp_dsp::kNumStockCabinets; ++index)
    {
        const auto& expected = kExpected[index];
        SCOPED_TRACE(expected.name);
        const auto x = decodeStockCabinet(index);

        // Onset at sample 4.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x[static_cast<size_t>(i)], 0.0) << i;
        EXPECT_NE(x[4], 0.0);

        // No DC: the integer samples sum to exactly zero.
        const double sum = std::accumulate(x.begin(), x.end(), 0.0);
        // Scaling by 2^23 turns the samples back into 24-bit integer steps, so a leftover of a
        // single step rounds to 1 or -1 and fails.
        EXPECT_EQ(std::llround(sum * 8388608.0), 0);

        const double energy = std::inner_product(x.begin(), x.end(), x.begin(), 0.0);
        EXPECT_NEAR(std::sqrt(energy), 0.65, 0.0005);

        size_t peak = 0;
        for (size_t i = 1; i < x.size(); ++i)
            if (std::abs(x[i]) > std::abs(x[peak]))
                peak = i;
        EXPECT_EQ(peak, static_cast<size_t>(expected.peakIndex));
        EXPECT_NEAR(x[peak], expected.peakValue, 0.0005);

        // 99 % of the energy within the first energySpan samples, and not within one fewer.
        double cumulative = 0.0;
        size_t span = 0;
        // span ends as a count, not an index: 154 means samples 0 to 153 were needed. The sum
        // reaches the full energy by the last sample, which ends the loop inside x.
        while (cumulative < 0.99 * energy)
            cumulative += x[span] * x[span], ++span;
        EXPECT_EQ(span, static_cast<size_t>(expected.energySpan));

        double tail = 0.0;
        for (size_t i = 1024; i < x.size(); ++i)
            tail = std::max(tail, std::abs(x[i]));
        EXPECT_LT(tail, 0.0008);
    }
}

TEST(StockCabinet, MagnitudeFollowsTheTableAt48kHz)
{
    for (int index = 0; index < amp_dsp::kNumStockCabinets; ++index)
    {
        const auto& expected = kExpected[index];
        SCOPED_TRACE(expected.name);
        const auto x = decodeStockCabinet(index);

        double worst = 0.0;
        for (size_t i = 0; i < kHz.size(); ++i)
        {
            const double error = magnitudeDbAt(x, kHz[i]) - expected.magnitudeDb[i];
            // Only the 50 Hz and 15 kHz probes get the wider 3 dB tolerance.
            const bool inner = kHz[i] >= 100.0 && kHz[i] <= 10000.0;
            EXPECT_LE(std::abs(error), inner ? 1.5 : 3.0) << kHz[i] << " Hz";
            worst = std::max(worst, std::abs(error));
        }
        // The index keeps the keys apart, since recording a property again under the same key
        // replaces its value.
        RecordProperty(std::string("worst_db_") + std::to_string(index), std::to_string(worst));
        std::printf("[ stock    ] %s: worst magnitude error %.4f dB\n", expected.name, worst);
    }
}
} // namespace
