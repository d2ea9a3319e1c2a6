/*
 * Tests the tuner's building blocks one by one: note naming, the analyser that turns pushed
 * samples into readings, the decimator, the autocorrelation and the sample ring. Each test builds
 * its own objects, so none depends on another's state. The analyser is driven by pushing samples
 * and then asking for a reading, either directly or through readTuner, which repeats that at fixed
 * intervals. Expected values come from equal temperament, a synthetic string of known pitch, or a
 * plain direct computation.
 */
#include "dsp/tuner/Decimator.h"
#include "dsp/tuner/FastAutocorrelation.h"
#include "dsp/tuner/NoteNaming.h"
#include "dsp/tuner/SampleRing.h"
#include "testbench/PluckedString.h"
#include "tests/dsp/tuner/TunerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using amp_dsp::tuner::nearestNote;
using amp_dsp::tuner::TunerReading;

constexpr double kRate = 48000.0;

TEST(NoteNaming, NamesTheNearestNoteWithOctaveSharpsAndCents)
{
    const struct
    {
        double hz;
        double referenceHz;
        const char* name;
        // The octave number changes at C, not at A: 246.942 Hz is B3, and the next semitone,
        // 261.626 Hz, is C4.
        int octave;
        // Signed distance from the named note. A tone 60 cents below A4 lies closer to G#4, which
        // is 100 cents below, and so reads as +40.
        double cents;
    } cases[] = {
        { 440.0, 440.0, "A", 4, 0.0 },
        { 82.407, 440.0, "E", 2, 0.0 },
        { 30.868, 440.0, "B", 0, 0.0 },
        { 27.5, 440.0, "A", 0, 0.0 },
        { 261.626, 440.0, "C", 4, 0.0 },
        { 246.942, 440.0, "B", 3, 0.0 },
        { 466.164, 440.0, "A#", 4, 0.0 },
        { 92.499, 440.0, "F#", 2, 0.0 },
        { 1318.51, 440.0, "E", 6, 0.0 },
        { 440.0 * std::exp2(31.0 / 1200.0), 440.0, "A", 4, 31.0 },
        { 82.407 * std::exp2(-23.0 / 1200.0), 440.0, "E", 2, -23.0 },
        { 440.0 * std::exp2(-60.0 / 1200.0), 440.0, "G#", 4, 40.0 },
        // Another reference pitch moves every note with it.
        { 442.0, 442.0, "A", 4, 0.0 },
        { 440.0, 442.0, "A", 4, -7.85 },
        { 82.407, 430.0, "E", 2, 39.8 },
        { 440.0, 450.0, "A", 4, -38.9 },
        // References outside 430 to 450 are held to it; one that is no number is 440.
        { 440.0, 460.0, "A", 4, -38.9 },
        { 440.0, 400.0, "A", 4, 39.8 },
        { 440.0, std::numeric_limits<double>::quiet_NaN(), "A", 4, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto note = nearestNote(c.hz, c.referenceHz);
        SCOPED_TRACE(std::to_string(c.hz) + " Hz against " + std::to_string(c.referenceHz));
        EXPECT_STREQ(note.name(), c.name);
        EXPECT_EQ(note.octave, c.octave);
        EXPECT_NEAR(note.cents, c.cents, 0.05);
    }

    // A frequency that is no positive number names nothing in particular, and does not crash.
    for (const double hz : { 0.0, -82.0, std::numeric_limits<double>::infinity() })
        EXPECT_EQ(nearestNote(hz, 440.0).cents, 0.0);
}

// Follows the state through live, held and none, remembering the last live reading so that each
// held one can be compared with it. The three-second signal leaves 1.8 s of silence after the
// damping, enough for the hold to run out.
TEST(TunerAnalyser, HoldsTheLastReadingForASecondAfterTheNoteThenShowsNone)
{
    // A string plucked, then damped to silence at 1.2 s.
    vandrel::test::PluckedString pluck;
    pluck.hz = 110.0 * std::exp2(4.0 / 1200.0);
    auto signal = pluck.render(3.0, kRate, 0.1);
    for (std::size_t i = static_cast<std::size_t>(1.2 * kRate); i < signal.size(); ++i)
        signal[i] = 0.0f;

    const auto readings = vandrel::test::readTuner(signal, kRate);
    double lastLive = -1.0, lastHeld = -1.0;
    TunerReading lastLiveReading;
    for (const auto& [seconds, reading] : readings)
    {
        if (reading.state == TunerReading::State::live)
        {
            // Readings may stay live shortly after the damping at 1.2 s, as samples from before it
            // can still be under analysis.
            EXPECT_LT(seconds, 1.3);
            lastLive = seconds;
            lastLiveReading = reading;
        }
        else if (reading.state == TunerReading::State::held)
        {
            ASSERT_GT(lastLive, 0.0);
            // Compared for equality, because a held reading repeats the last live one rather than
            // measuring again.
            EXPECT_EQ(reading.hz, lastLiveReading.hz);
            EXPECT_STREQ(reading.note.name(), "A");
            EXPECT_EQ(reading.note.cents, lastLiveReading.note.cents);
            lastHeld = seconds;
        }
        else if (lastLive > 0.0)
        {
            // States without a note before the first live reading are let through; after it, none
            // may appear until the hold has nearly run its second.
            EXPECT_GT(seconds - lastLive, 0.95) << "no note " << seconds - lastLive << " s after the last";
        }
    }

    ASSERT_GT(lastLive, 1.1);
    // Readings come every 50 ms, so the end of the hold is known only to within one step; 0.06
    // allows for that step.
    EXPECT_NEAR(lastHeld - lastLive, 1.0, 0.06);
    EXPECT_FALSE(readings.back().reading.hasNote());
}

TEST(TunerAnalyser, ANewReferenceAndAResetTakeEffectAtTheNextReading)
{
    vandrel::test::PluckedString pluck;
    pluck.hz = 440.0;
    const auto signal = pluck.render(1.0, kRate, 0.0);

    amp_dsp::tuner::TunerAnalyser analyser;
    analyser.prepare(kRate);
    // Half the signal, 24000 samples or 0.5 s, is enough for a live reading.
    analyser.push(signal.data(), signal.size() / 2);
    ASSERT_EQ(analyser.analyse().state, TunerReading::State::live);

    analyser.setReferenceHz(442.0);
    EXPECT_NEAR(analyser.getReferenceHz(), 442.0, 0.0);
    // No samples were pushed since the last reading, so the change comes from the reference alone:
    // 1200 * log2(440 / 442) is -7.85 cents.
    const auto reading = analyser.analyse();
    EXPECT_STREQ(reading.note.name(), "A");
    EXPECT_NEAR(reading.note.cents, -7.85, 0.1);

    // No hold survives a reset, nor the old signal.
    analyser.reset();
    EXPECT_FALSE(analyser.analyse().hasNote());

    // Samples that are no numbers are silence, not a reading.
    std::vector<float> broken(static_cast<std::size_t>(0.4 * kRate), std::numeric_limits<float>::quiet_NaN());
    analyser.push(broken.data(), broken.size());
    EXPECT_FALSE(analyser.analyse().hasNote());
}

// Renders the same string, 7 cents below 196 Hz, at each rate and checks the last reading, when
// the analyser has had the most signal.
TEST(TunerAnalyser, ReadsTheSameAtEveryHostRate)
{
    vandrel::test::PluckedString pluck;
    pluck.hz = 196.0 * std::exp2(-7.0 / 1200.0);
    for (const double rate : { 8000.0, 22050.0, 44100.0, 88200.0, 192000.0 })
    {
        const auto readings = vandrel::test::readTuner(pluck.render(0.8, rate, 0.0), rate);
        ASSERT_EQ(readings.back().reading.state, TunerReading::State::live) << rate;
        EXPECT_NEAR(vandrel::test::centsBetween(readings.back().reading.hz, pluck.hz), 0.0, 0.5) << rate;
    }
}

// Measures the gain by sending a unit sine through a fresh decimator, so 0 dB means unchanged.
// Tones above the new Nyquist frequency of 8 kHz must be removed before samples are dropped, as
// afterwards they can't be told from real ones: 20 kHz would also land on 4 kHz.
TEST(Decimator, KeepsTheTunersBandAndStopsWhatWouldFoldIntoIt)
{
    // At 48 kHz the factor is 3, the new rate 16 kHz.
    const auto levelOut = [](double hz)
    {
        amp_dsp::tuner::Decimator decimator;
        decimator.prepare(3);
        std::vector<float> in(48000), out(in.size() / 3 + 1);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(i) / 48000.0));
        const auto count = decimator.process(in.data(), in.size(), out.data());
        EXPECT_EQ(count, in.size() / 3);
        double peak = 0.0;
        // The first half of the output is left out so that the filter's start-up doesn't count
        // towards the peak.
        for (std::size_t i = count / 2; i < count; ++i)
            peak = std::max(peak, std::abs(static_cast<double>(out[i])));
        return 20.0 * std::log10(peak);
    };

    for (const double hz : { 30.0, 440.0, 1600.0, 3000.0 })
        EXPECT_NEAR(levelOut(hz), 0.0, 0.1) << hz << " Hz";
    // Folding onto 16000 - hz: 12 kHz would land on 4 kHz, 15.9 kHz on 100 Hz, among the low strings.
    for (const double hz : { 11000.0, 12000.0, 15900.0, 20000.0 })
        EXPECT_LT(levelOut(hz), -70.0) << hz << " Hz";
}

TEST(FastAutocorrelation, MatchesTheDirectSum)
{
    const auto frame = vandrel::test::whiteNoise(1000, 0.3, 21);
    amp_dsp::tuner::FastAutocorrelation autocorrelation;
    autocorrelation.prepare(1000, 600);
    // Lags 0 to 600 inclusive need 601 places.
    std::vector<double> fast(601);
    autocorrelation.compute(frame.data(), frame.size(), fast.data(), fast.size());

    for (std::size_t lag = 0; lag <= 600; lag += 37)
    {
        double direct = 0.0;
        // The sum covers just the overlap, without wrapping round or scaling by its length: at lag
        // 592 it has 408 products. A circular correlation would fail here.
        for (std::size_t j = 0; j + lag < frame.size(); ++j)
            direct += static_cast<double>(frame[j]) * frame[j + lag];
        EXPECT_NEAR(fast[lag], direct, 1.0e-9 * static_cast<double>(frame.size())) << "lag " << lag;
    }
}

TEST(SampleRing, CarriesSamplesInOrderAndDropsWhatDoesNotFit)
{
    // The requested 1000 is rounded up to 1024, and the counts further down rely on that size.
    amp_dsp::tuner::SampleRing ring(1000);
    ASSERT_EQ(ring.getCapacity(), 1024u);

    // Around the end of the storage several times, in uneven pieces.
    float next = 0.0f, expected = 0.0f;
    std::vector<float> out(700);
    // Ten rounds carry 7000 samples through 1024 places, passing the end six times. Each round
    // must be read out before the next, since two writes of 700 would not fit.
    for (int round = 0; round < 10; ++round)
    {
        EXPECT_EQ(ring.write(700, [&](std::size_t) { return next++; }), 700u);
        ASSERT_EQ(ring.read(out.data(), out.size()), 700u);
        for (const float x : out)
            ASSERT_EQ(x, expected++);
    }
    EXPECT_EQ(ring.takeDropped(), 0u);

    // A reader that falls behind loses the newest samples, and hears of it once.
    EXPECT_EQ(ring.write(1000, [](std::size_t i) { return static_cast<float>(i); }), 1000u);
    // With 1000 of 1024 places taken, 24 samples fit and the other 76 are counted as dropped.
    // Taking that count sets it back to zero.
    EXPECT_EQ(ring.write(100, [](std::size_t i) { return static_cast<float>(i); }), 24u);
    EXPECT_EQ(ring.takeDropped(), 76u);
    EXPECT_EQ(ring.takeDropped(), 0u);
    // Every place can be filled; no slot is kept free to tell full from empty.
    EXPECT_EQ(ring.getNumReady(), 1024u);

    ring.discardAll();
    EXPECT_EQ(ring.getNumReady(), 0u);
    // Reading an empty ring returns zero at once instead of waiting for samples.
    EXPECT_EQ(ring.read(out.data(), out.size()), 0u);
}
} // namespace
