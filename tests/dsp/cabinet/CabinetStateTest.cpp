/*
 * Checks that a cabinet slot's choice survives the processor's saved state and gives way to the
 * stock parameters. A state blob is decoded to XML, where the root attributes for each slot's path
 * and level setting are read or altered, and is then restored into a second processor whose loader
 * is queried. Names and paths follow a request at once, while the load itself ends later on a
 * worker, so checks on a finished load call waitUntilIdle after prepareToPlay. The last two tests
 * move the stock parameters directly, first on the test thread and then on a separate audio
 * thread.
 */
#include "plugin/CleanAmpProcessor.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::makeWav;
using vandrel::test::setParameter;
using vandrel::test::TemporaryFolder;
using vandrel::test::WavFormat;

juce::MemoryBlock saveState(CleanAmpProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restoreState(CleanAmpProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

/** A short, decaying cabinet-like response as a 48 kHz mono WAV file. */
juce::File writeCabinet(const TemporaryFolder& folder, const juce::String& name)
{
    std::vector<float> ir(512);
    // The sign alternates under a decay of 40 samples: sample 0 is 0.5, sample 1 about -0.293,
    // sample 40 about 0.184, and the last is below 1e-6, so the cut at 512 leaves no step.
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = 0.5f * std::exp(-static_cast<float>(i) / 40.0f) * (i % 2 == 0 ? 1.0f : -0.6f);
    return folder.write(name, makeWav(WavFormat {}, { ir }));
}

/** The state text with one root attribute set to value. */
juce::MemoryBlock withRootAttribute(CleanAmpProcessor& processor, const char* attribute,
                                    const juce::String& value)
{
    // Both temporary blocks live until the end of this statement, so the pointer stays valid
    // during the parse. The size comes from a second save, so the state must not change between
    // the two.
    auto xml = juce::AudioProcessor::getXmlFromBinary(saveState(processor).getData(),
                                                      static_cast<int>(saveState(processor).getSize()));
    // Setting an attribute that is already there replaces its value, so the rest of the state
    // stays as the processor saved it.
    xml->setAttribute(attribute, value);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

TEST(CabinetStateThreads, FreshStateSavesEmptyPaths)
{
    CleanAmpProcessor processor;
    const auto blob = saveState(processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_NE(xml, nullptr);
    // getStringAttribute also gives an empty string for a missing attribute, so presence has to be
    // checked separately from the empty value.
    ASSERT_TRUE(xml->hasAttribute("irAPath"));
    ASSERT_TRUE(xml->hasAttribute("irBPath"));
    EXPECT_EQ(xml->getStringAttribute("irAPath"), "");
    EXPECT_EQ(xml->getStringAttribute("irBPath"), "");
}

TEST(CabinetStateThreads, SavedFileIsLoadedAgainAndSavedBack)
{
    TemporaryFolder folder;
    const auto file = writeCabinet(folder, "MyCab.wav");

    CleanAmpProcessor source;
    // This processor is neither prepared nor waited for, so the save has to name the file from the
    // request alone.
    source.getIRLoader().loadFile(Slot::B, file);
    const auto blob = saveState(source);

    CleanAmpProcessor target;
    target.prepareToPlay(48000.0, 256);
    restoreState(target, blob);

    auto& loader = target.getIRLoader();
    // Read before any wait: path and name must be right whether or not the worker has finished.
    // The name is the file name without its extension.
    EXPECT_EQ(loader.getIRPath(Slot::B), file.getFullPathName());
    EXPECT_EQ(loader.getIRName(Slot::B), "MyCab");
    EXPECT_EQ(loader.getIRPath(Slot::A), ""); // the stock parameter's cabinet
    EXPECT_EQ(loader.getIRName(Slot::A), "1x12 Open Ceramic");

    // Once loaded it is still what the slot plays, and what the next save names.
    ASSERT_TRUE(loader.waitUntilIdle(5000));
    EXPECT_EQ(loader.getIRName(Slot::B), "MyCab");
    const auto again = saveState(target);
    const auto xml
        = juce::AudioProcessor::getXmlFromBinary(again.getData(), static_cast<int>(again.getSize()));
    EXPECT_EQ(xml->getStringAttribute("irBPath"), file.getFullPathName());
}

// Each slot's file keeps its level setting through a save and a restore; a state saved
// before there was such a setting plays its files as recorded, as it did then.
TEST(CabinetStateThreads, EachSlotsLevelSettingIsSavedAndAnOldStatePlaysAsRecorded)
{
    TemporaryFolder folder;
    const auto cabA = writeCabinet(folder, "A.wav");
    const auto cabB = writeCabinet(folder, "B.wav");

    CleanAmpProcessor source;
    source.getIRLoader().loadFile(Slot::A, cabA);
    // The false turns the level match off for B, while A leaves the argument out and is saved as
    // matched. Different settings would reveal slots that were mixed up.
    source.getIRLoader().loadFile(Slot::B, cabB, false);
    const auto blob = saveState(source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(xml->getStringAttribute("irALevel"), "matched");
    EXPECT_EQ(xml->getStringAttribute("irBLevel"), "recorded");

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        bool matchedA, matchedB;
    };
    // This copies the whole element, so removing attributes from it leaves the XML of the current
    // state intact.
    auto old = *xml;
    old.removeAttribute("irALevel");
    old.removeAttribute("irBLevel");
    juce::MemoryBlock oldBlob;
    juce::AudioProcessor::copyXmlToBinary(old, oldBlob);
    const Case cases[] = {
        { "saved by this build", blob, true, false },
        { "saved before the level match", oldBlob, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CleanAmpProcessor target;
        target.prepareToPlay(48000.0, 256);
        restoreState(target, c.state);
        auto& loader = target.getIRLoader();
        ASSERT_TRUE(loader.waitUntilIdle(5000));
        EXPECT_EQ(loader.getLevelMatch(Slot::A), c.matchedA);
        EXPECT_EQ(loader.getLevelMatch(Slot::B), c.matchedB);
        EXPECT_EQ(loader.getSlotStatus(Slot::A).levelMatched, c.matchedA);
        EXPECT_EQ(loader.getSlotStatus(Slot::B).levelMatched, c.matchedB);

        // And saved as it plays.
        const auto again = saveState(target);
        const auto saved
            = juce::AudioProcessor::getXmlFromBinary(again.getData(), static_cast<int>(again.getSize()));
        EXPECT_EQ(saved->getStringAttribute("irALevel"), c.matchedA ? "matched" : "recorded");
        // matchedB is false in both cases, so the text is fixed here; a case with B matched would
        // need the same choice as A's line.
        EXPECT_EQ(saved->getStringAttribute("irBLevel"), "recorded");
    }
}

TEST(CabinetStateThreads, UnusablePathFallsBackToTheSavedStockCabinet)
{
    TemporaryFolder folder;
    // This file really exists, so the relative paths that end in its name test that such a path is
    // not looked up, rather than that the file is absent.
    const auto existing = writeCabinet(folder, "Here.wav");

    struct Case
    {
        const char* what;
        juce::String path;
    };

    const Case cases[] = {
        { "moved away", folder.file("Gone.wav").getFullPathName() },
        { "relative", "cabs/Here.wav" },
        { "relative to this folder", "Here.wav" },
        { "a folder", folder.getFolder().getFullPathName() },
        { "empty", "" },
    };

    juce::ignoreUnused(existing);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CleanAmpProcessor source;
        // Slot B starts at index 1, so finding cabinet 2 after the restore proves that the saved
        // index was used and not the default.
        setParameter(source.apvts, "ir_b_stock", 2.0f);
        const auto blob = withRootAttribute(source, "irBPath", c.path);

        CleanAmpProcessor target;
        target.getIRLoader().loadFile(Slot::B, existing); // whatever it played before
        restoreState(target, blob);

        EXPECT_EQ(target.getIRLoader().getIRPath(Slot::B), "");
        EXPECT_EQ(target.getIRLoader().getIRName(Slot::B), "4x12 Closed Heavy");
    }
}

TEST(CabinetStateThreads, StockChoiceReplacesAUserFileUnlessUnchanged)
{
    TemporaryFolder folder;
    const auto file = writeCabinet(folder, "Mine.wav");

    CleanAmpProcessor processor;
    auto& loader = processor.getIRLoader();

    // The index the slot already holds: no change is notified, the file stays.
    loader.loadFile(Slot::B, file);
    setParameter(processor.apvts, "ir_b_stock", 1.0f);
    EXPECT_EQ(loader.getIRPath(Slot::B), file.getFullPathName());

    // Another index replaces it.
    setParameter(processor.apvts, "ir_b_stock", 2.0f);
    // No wait is needed here: a change made on the test thread must show in the loader by the time
    // the call returns.
    EXPECT_EQ(loader.getIRPath(Slot::B), "");
    EXPECT_EQ(loader.getIRName(Slot::B), "4x12 Closed Heavy");

    loader.loadFile(Slot::A, file);
    // Slot A starts at index 0, so 1 is a real change here, though the same value was none for
    // slot B above.
    setParameter(processor.apvts, "ir_a_stock", 1.0f);
    EXPECT_EQ(loader.getIRPath(Slot::A), "");
    EXPECT_EQ(loader.getIRName(Slot::A), "1x12 Open Alnico");
}

// JUCE's VST3 wrapper applies host automation on the audio thread.
TEST(CabinetStateThreads, StockAutomationFromTheAudioThreadIsHeapFreeAndTakesEffect)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    auto& loader = processor.getIRLoader();
    ASSERT_TRUE(loader.waitUntilIdle(5000));

    auto* stockA = processor.apvts.getParameter("ir_a_stock");
    auto* stockB = processor.apvts.getParameter("ir_b_stock");

    // A plain integer is enough, because the audio thread writes it and the test reads it only
    // after join.
    std::size_t heapCalls = 0;
    std::thread audio(
        [&]
        {
            // The buffers are built before the guard, so their own allocations are not counted.
            juce::AudioBuffer<float> buffer(2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            vandrel::test::AllocationGuard guard;
            // Both writes are real changes, A from 0 to 2 and B from 1 to 0, so neither is dropped
            // as unchanged.
            stockA->setValueNotifyingHost(stockA->convertTo0to1(2.0f));
            stockB->setValueNotifyingHost(stockB->convertTo0to1(0.0f));
            processor.processBlock(buffer, midi);
            heapCalls = guard.heapCalls();
        });
    audio.join();
    EXPECT_EQ(heapCalls, 0u);

    // A choice made on the audio thread may show a little later, so the names are polled for up to
    // 100 ms. The unsigned subtraction stays right if the counter wraps. Running out of time fails
    // nothing by itself; the checks after the loop do.
    const auto start = juce::Time::getMillisecondCounter();
    while (
        (loader.getIRName(Slot::A) != "4x12 Closed Heavy" || loader.getIRName(Slot::B) != "1x12 Open Ceramic")
        && juce::Time::getMillisecondCounter() - start < 100)
        juce::Thread::sleep(1);

    EXPECT_EQ(loader.getIRName(Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ(loader.getIRName(Slot::B), "1x12 Open Ceramic");
    EXPECT_TRUE(loader.waitUntilIdle(5000));
    // Checked again because a load that failed could change the name once the worker was done.
    EXPECT_EQ(loader.getIRName(Slot::A), "4x12 Closed Heavy");
}
} // namespace
