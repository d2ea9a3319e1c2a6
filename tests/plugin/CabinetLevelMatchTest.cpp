#include "dsp/cabinet/IRLevelMatch.h"
#include "testbench/AmpRender.h"
#include "testbench/GuitarDi.h"
#include "testbench/Loudness.h"
#include "testbench/SyntheticCabinet.h"
#include "tests/support/CabinetTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::SyntheticCabinet;

constexpr double kRate = 48000.0;

double loudnessOf(const std::vector<float>& x)
{
    return vandrel::test::integratedLoudness(x.data(), x.size(), kRate);
}

// Cabinet files as packs ship them, normalised to full scale, and one recorded quietly;
// loaded from now on, each plays a guitar about as loud as the stock cabinets do, while
// asked for as recorded it keeps its own level, the match's gain louder or quieter.
TEST(CabinetLevelMatch, FilesPlayAtTheStockCabinetsLoudnessUnlessAskedForAsRecorded)
{
    const auto di = vandrel::test::guitarDi(2.0, -18.0); // a strummed chord, then single notes
    double stock = 0.0;
    for (int index = 0; index < 3; ++index)
        stock += loudnessOf(vandrel::test::renderThroughAmp(di, { { "ir_a_stock", float(index) } }).output)
            / 3.0;

    struct Case
    {
        const char* what;
        SyntheticCabinet cabinet;
        double fileRate;
        double atLeastLouderByRecorded; // than the stock cabinets, as recorded
    };
    auto quiet = SyntheticCabinet {};
    quiet.peakDbfs = -24.0;
    const Case cases[] = {
        { "bright, normalised to 0 dBFS, 44.1 kHz", SyntheticCabinet::bright(), 44100.0, 4.0 },
        { "dark and boomy, normalised to 0 dBFS, 96 kHz", SyntheticCabinet::dark(), 96000.0, 15.0 },
        { "recorded at -24 dBFS, 48 kHz", quiet, 48000.0, -15.0 },
    };

    vandrel::test::TemporaryFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = folder.file("cab.wav");
        ASSERT_TRUE(vandrel::test::writeMonoWav(
            file, vandrel::test::syntheticCabinetIR(c.cabinet, c.fileRate), c.fileRate));

        CleanAmpProcessor matched;
        matched.getIRLoader().loadFile(Slot::A, file);
        const auto heard = loudnessOf(vandrel::test::renderThroughProcessor(matched, di).output);
        EXPECT_NEAR(heard, stock, 1.5);
        const auto status = matched.getIRLoader().getSlotStatus(Slot::A);
        EXPECT_TRUE(status.levelMatched);

        CleanAmpProcessor recorded;
        recorded.getIRLoader().loadFile(Slot::A, file, false);
        const auto asRecorded = loudnessOf(vandrel::test::renderThroughProcessor(recorded, di).output);
        EXPECT_GT(asRecorded - stock, c.atLeastLouderByRecorded);
        EXPECT_NEAR(heard - asRecorded, status.levelDb, 0.1) << "the gain the status line names";
        EXPECT_FALSE(recorded.getIRLoader().getSlotStatus(Slot::A).levelMatched);

        // The gain is the file's own, whatever rate the host runs at.
        CleanAmpProcessor elsewhere;
        elsewhere.getIRLoader().loadFile(Slot::A, file);
        elsewhere.prepareToPlay(88200.0, 512);
        ASSERT_TRUE(elsewhere.getIRLoader().waitUntilIdle(20000));
        EXPECT_FLOAT_EQ(elsewhere.getIRLoader().getSlotStatus(Slot::A).levelDb, status.levelDb);
    }
}

// The stock cabinets define the level: their mean is the reference, and each sits within
// the spread of their own loudness from it.
TEST(CabinetLevelMatch, StockCabinetsAreTheReferenceAndAreLeftAsTheyAre)
{
    for (int index = 0; index < 3; ++index)
    {
        const auto ir = vandrel::test::decodeStockCabinet(index);
        juce::AudioBuffer<float> buffer(1, static_cast<int>(ir.size()));
        for (size_t i = 0; i < ir.size(); ++i)
            buffer.setSample(0, static_cast<int>(i), static_cast<float>(ir[i]));
        EXPECT_NEAR(amp_dsp::guitarLoudnessDb(buffer, kRate), amp_dsp::stockCabinetLoudnessDb(), 1.0)
            << index;
    }

    CleanAmpProcessor processor;
    processor.prepareToPlay(kRate, 512);
    ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
    for (const auto slot : { Slot::A, Slot::B })
    {
        const auto status = processor.getIRLoader().getSlotStatus(slot);
        EXPECT_FALSE(status.levelMatched);
        EXPECT_EQ(status.levelDb, 0.0f);
    }
}
} // namespace
