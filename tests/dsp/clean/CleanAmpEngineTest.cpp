#include "dsp/clean/CleanAmpEngine.h"
#include "testbench/TestSignals.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using amp_dsp::CleanAmpEngine;
using vandrel::test::guitarLike;

constexpr double engineRate = 192000.0; // 4x of 48 kHz
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Setting
{
    int index;
    float value;
};

std::unique_ptr<CleanAmpEngine> makeEngine(std::initializer_list<Setting> settings = {},
                                           double rate = engineRate)
{
    auto engine = std::make_unique<CleanAmpEngine>();
    engine->reserveForSampleRate(rate);
    for (const auto& s : settings)
        engine->setParameter(s.index, s.value);
    engine->prepare({ rate, 4096, 2 });
    return engine;
}

int samplesFor(double seconds, double rate = engineRate)
{
    return static_cast<int>(seconds * rate);
}

/** The guitar signal on every channel; channel c is louder and later than channel c - 1,
    so that a mix-up of channels shows. */
juce::AudioBuffer<float> guitar(int channels, int samples, double rate = engineRate)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, static_cast<float>(guitarLike(i + 997L * c, rate, 0.2 + 0.1 * c)));
    return buffer;
}

/** Runs the engine over the buffer in blocks, calling beforeBlock(start) before each one
    (where a host would send parameters); fails if a block touches the heap. */
template <typename BeforeBlock>
void render(CleanAmpEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize,
            BeforeBlock&& beforeBlock)
{
    juce::dsp::AudioBlock<float> whole(buffer);
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        beforeBlock(start);
        auto block
            = whole.getSubBlock(size_t(start), size_t(std::min(blockSize, buffer.getNumSamples() - start)));
        EXPECT_REALTIME_SAFE(engine.process(block));
    }
}

void render(CleanAmpEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    render(engine, buffer, blockSize, [](int) {});
}

/** The engine's output for a copy of `input`. */
juce::AudioBuffer<float> rendered(CleanAmpEngine& engine, const juce::AudioBuffer<float>& input,
                                  int blockSize = 512)
{
    auto buffer = input;
    render(engine, buffer, blockSize);
    return buffer;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       sizeof(float) * size_t(a.getNumSamples()))
        == 0;
}

/** Both channels bit for bit alike. */
bool sameStereo(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return sameSamples(a, b, 0) && sameSamples(a, b, 1);
}

double rms(const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double(buffer.getSample(channel, i)) * buffer.getSample(channel, i);
    return std::sqrt(sum / double(to - from));
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}

TEST(CleanAmpEngine, IsNamedAfterItsCircuitLibraryAndAmp)
{
    EXPECT_STREQ(CleanAmpEngine().getName(), "chowdsp_wdf (Vandrel Clean)");
}

// Silence leaves only the numerical floor of the diode solves, far below anything audible.
TEST(CleanAmpEngine, SilenceGivesSilenceAndFullSupply)
{
    auto engine
        = makeEngine({ { CleanAmpEngine::reverb, 1.0f }, { CleanAmpEngine::tremoloIntensity, 1.0f } });
    juce::AudioBuffer<float> buffer(2, samplesFor(0.5));
    buffer.clear();
    render(*engine, buffer);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(buffer.getMagnitude(c, 0, buffer.getNumSamples()), 1.0e-6f);
    EXPECT_NEAR(engine->getSagDb(), 0.0f, 1.0e-6f);
}

// Whatever the block's shape, the first two channels sound as in a plain stereo run, the
// rest come back untouched, and an empty block changes nothing.
TEST(CleanAmpEngine, HandlesEveryBlockShape)
{
    constexpr int length = 4096;
    const auto input = guitar(4, length);
    auto reference = input;
    {
        juce::AudioBuffer<float> stereo(reference.getArrayOfWritePointers(), 2, length);
        render(*makeEngine(), stereo);
    }

    struct Case
    {
        int channels;
        int blockSize;
    };
    const Case cases[] = { { 0, 512 }, { 1, 512 }, { 2, 1 }, { 2, 333 }, { 3, 512 }, { 4, 4096 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels in blocks of " << c.blockSize);
        auto engine = makeEngine();
        juce::AudioBuffer<float> empty(c.channels, 0);
        juce::dsp::AudioBlock<float> emptyBlock(empty);
        EXPECT_REALTIME_SAFE(engine->process(emptyBlock));

        juce::AudioBuffer<float> buffer(c.channels, length);
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom(ch, 0, input, ch, 0, length);
        render(*engine, buffer, c.blockSize);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_TRUE(sameSamples(buffer, ch < 2 ? reference : input, ch)) << "channel " << ch;
    }
}

// Each call on the left behaves exactly as the call on the right (none: as no call).
TEST(CleanAmpEngine, ClampsParameterValuesAndIgnoresBadCalls)
{
    struct Case
    {
        Setting call;
        std::optional<Setting> sameAs;
    };
    const Case cases[] = {
        { { 0, 1.7f }, Setting { 0, 1.0f } }, { { 3, -2.0f }, Setting { 3, 0.0f } },
        { { 1, 0.9f }, Setting { 1, 0.9f } }, { { 6, 0.9f }, std::nullopt },
        { { -1, 0.9f }, std::nullopt },       { { 0, nan }, std::nullopt },
        { { 4, inf }, std::nullopt },         { { 5, -inf }, std::nullopt },
    };

    const auto input = guitar(2, samplesFor(0.1));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "setParameter(" << c.call.index << ", " << c.call.value << ")");
        auto engine = makeEngine();
        auto expectedEngine = makeEngine();
        engine->setParameter(c.call.index, c.call.value);
        if (c.sameAs)
            expectedEngine->setParameter(c.sameAs->index, c.sameAs->value);

        EXPECT_TRUE(sameStereo(rendered(*engine, input), rendered(*expectedEngine, input)));
    }
}

// A host (or a damaged state) that keeps sending a non-finite value, as the processor
// sends every parameter before every block, must not silence the amp. The tremolo runs
// at full depth so that a poisoned LFO would show.
TEST(CleanAmpEngine, NonFiniteParameterLeavesTheAmpSounding)
{
    const int length = samplesFor(0.3);
    const int badFrom = samplesFor(0.1);
    const int blockSize = 256;
    const auto input = guitar(2, length);
    const std::initializer_list<Setting> base
        = { { CleanAmpEngine::reverb, 0.5f }, { CleanAmpEngine::tremoloIntensity, 1.0f } };

    for (int index = 0; index < CleanAmpEngine::numParameters; ++index)
        for (const float bad : { nan, inf })
        {
            SCOPED_TRACE(testing::Message() << "index " << index << " given " << bad);
            auto engine = makeEngine(base);
            auto output = input;
            render(*engine, output, blockSize,
                   [&](int start)
                   {
                       if (start >= badFrom)
                           engine->setParameter(index, bad);
                   });

            const auto reference = rendered(*makeEngine(base), input, blockSize);

            EXPECT_TRUE(allFinite(output));
            const int soundingFrom = badFrom + samplesFor(0.05);
            EXPECT_GT(rms(output, 0, soundingFrom, length), 0.5 * rms(reference, 0, soundingFrom, length));
            EXPECT_TRUE(sameStereo(output, reference));
        }
}

// A non-finite sample is taken as silence at the engine's input, so it cannot poison any
// filter state: the output is exactly that of a 0 in its place.
TEST(CleanAmpEngine, NonFiniteInputSampleActsAsSilence)
{
    const int length = samplesFor(0.1);
    const int at = 1234;
    for (const float bad : { nan, inf, -inf })
    {
        SCOPED_TRACE(bad);
        auto input = guitar(2, length);
        auto zeroed = input;
        for (int c = 0; c < 2; ++c)
        {
            input.setSample(c, at, bad);
            zeroed.setSample(c, at, 0.0f);
        }
        const auto output = rendered(*makeEngine({ { CleanAmpEngine::reverb, 1.0f } }), input);
        EXPECT_TRUE(allFinite(output));
        EXPECT_TRUE(sameStereo(output, rendered(*makeEngine({ { CleanAmpEngine::reverb, 1.0f } }), zeroed)));
    }
}

// With the reverb down the tank is frozen, not cleared: a tail that was sounding comes
// back when the reverb is raised again, even with nothing played in between.
TEST(CleanAmpEngine, ReverbFreezesWhenDownAndResumesWhenRaised)
{
    const int noteLength = samplesFor(0.1);
    const int frozenLength = samplesFor(0.3);
    const int resumedLength = samplesFor(0.2);
    const int length = noteLength + frozenLength + resumedLength;

    enum class Raised
    {
        no,
        byHand,
        asANewSound
    };
    const auto play = [&](Raised raised)
    {
        auto engine = makeEngine({ { CleanAmpEngine::reverb, 1.0f } });
        auto buffer = guitar(2, length);
        buffer.clear(noteLength, length - noteLength);
        render(*engine, buffer, 256,
               [&](int start)
               {
                   if (start >= noteLength)
                       engine->setParameter(CleanAmpEngine::reverb, 0.0f);
                   if (raised != Raised::no && start >= noteLength + frozenLength)
                   {
                       if (raised == Raised::asANewSound && start < noteLength + frozenLength + 256)
                           engine->takeNextValuesAsNewSound();
                       engine->setParameter(CleanAmpEngine::reverb, 1.0f);
                   }
               });
        return buffer;
    };

    const auto resumed = play(Raised::byHand);
    const auto keptDown = play(Raised::no);
    const int resumeAt = noteLength + frozenLength;

    // While frozen only the dry circuit's own decay is left.
    const double frozen = rms(keptDown, 0, resumeAt - samplesFor(0.05), resumeAt);
    const double tail = rms(resumed, 0, resumeAt + samplesFor(0.05), length);
    EXPECT_LT(rms(keptDown, 0, resumeAt + samplesFor(0.05), length), frozen);
    EXPECT_GT(tail, 30.0 * frozen);
    EXPECT_GT(tail, 1.0e-3);

    // A new sound's reverb does not bring back what the sound before it left frozen, unheard.
    const auto newSound = play(Raised::asANewSound);
    EXPECT_LT(rms(newSound, 0, resumeAt + samplesFor(0.05), length), frozen);
}

// While a new sound's controls glide in, the sound already in the spring tank follows how
// hard the new sound drives the tank (its volume, and the input gain ahead of the engine): the
// tail of notes played before goes on as if they had been played through the new sound. A
// knob turned by hand, or an input gain moved by hand, leaves what is in the tank as it was.
TEST(CleanAmpEngine, ANewSoundsDriveTurnsTheTailInTheTankAndAKnobLeavesIt)
{
    const int noteLength = samplesFor(0.1);
    const int changeAt = samplesFor(0.15) / 256 * 256;
    const int length = samplesFor(0.6);
    // The volume's documented law: 0.1 + 4.8 (10^(1.55 v) - 1) / (10^1.55 - 1).
    const auto volumeDb = [](double from, double to)
    {
        const auto gain = [](double v)
        { return 0.1 + 4.8 * (std::pow(10.0, 1.55 * v) - 1.0) / (std::pow(10.0, 1.55) - 1.0); };
        return 20.0 * std::log10(gain(to) / gain(from));
    };

    struct Case
    {
        const char* what;
        float volume, inputGain;
        bool newSound;
        double expectedDb;
    };
    const Case cases[] = {
        { "a new sound, volume down", 0.3f, 1.0f, true, volumeDb(0.6, 0.3) },
        { "a new sound, volume up", 0.8f, 1.0f, true, volumeDb(0.6, 0.8) },
        { "a new sound, input gain down 6 dB", 0.6f, 0.5f, true, 20.0 * std::log10(0.5) },
        { "a new sound, both", 0.8f, 0.5f, true, volumeDb(0.6, 0.8) + 20.0 * std::log10(0.5) },
        { "the volume knob", 0.3f, 1.0f, false, 0.0 },
        { "the input gain by hand", 0.6f, 0.5f, false, 0.0 },
    };
    const auto play = [&](const Case* c)
    {
        auto engine = makeEngine({ { CleanAmpEngine::reverb, 1.0f }, { CleanAmpEngine::volume, 0.6f } });
        engine->setInputGain(1.0f);
        auto buffer = guitar(2, length);
        buffer.applyGain(0.25f);
        buffer.clear(noteLength, length - noteLength);
        render(*engine, buffer, 256,
               [&](int start)
               {
                   if (c == nullptr || start != changeAt)
                       return;
                   if (c->newSound)
                       engine->takeNextValuesAsNewSound();
                   engine->setParameter(CleanAmpEngine::volume, c->volume);
                   engine->setInputGain(c->inputGain);
               });
        return buffer;
    };

    const auto unchanged = play(nullptr);
    const int from = samplesFor(0.25);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto changed = play(&c);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(
                20.0
                    * std::log10(rms(changed, channel, from, length) / rms(unchanged, channel, from, length)),
                c.expectedDb, 0.3)
                << "channel " << channel;
    }
}

// A new tone stack changes how hard what is played drives the tank as well: played on across
// the change, the tail then rings as loud as that of the same notes played through the new
// sound from the start (within 1.5 dB: the tone stack's gain is taken on what is played, not
// on each frequency; left at the old sound's drive it was 6 dB off).
TEST(CleanAmpEngine, ANewSoundsToneStackTurnsTheTailByItsGainOnWhatIsPlayed)
{
    const int changeAt = samplesFor(0.15) / 256 * 256;
    const int noteEnds = changeAt + samplesFor(0.1);
    const int from = noteEnds + samplesFor(0.1), length = noteEnds + samplesFor(0.5);
    struct Tone
    {
        float bass, treble;
    };
    const Tone dark { 1.0f, 0.0f }, bright { 0.0f, 1.0f };
    // The tail through `first`, changed to `second` at changeAt as a new sound.
    const auto play = [&](Tone first, Tone second)
    {
        auto engine = makeEngine({ { CleanAmpEngine::reverb, 1.0f },
                                   { CleanAmpEngine::bass, first.bass },
                                   { CleanAmpEngine::treble, first.treble } });
        auto buffer = guitar(2, length);
        buffer.applyGain(0.25f);
        buffer.clear(noteEnds, length - noteEnds);
        render(*engine, buffer, 256,
               [&](int start)
               {
                   if (start != changeAt)
                       return;
                   engine->takeNextValuesAsNewSound();
                   engine->setParameter(CleanAmpEngine::bass, second.bass);
                   engine->setParameter(CleanAmpEngine::treble, second.treble);
               });
        return rms(buffer, 0, from, length);
    };

    for (const auto& [first, second] : { std::pair { dark, bright }, std::pair { bright, dark } })
    {
        SCOPED_TRACE(first.bass > second.bass ? "dark to bright" : "bright to dark");
        const double throughNew = play(second, second), throughOld = play(first, first);
        ASSERT_GT(std::abs(20.0 * std::log10(throughNew / throughOld)), 4.0) << "the tones drive it apart";
        EXPECT_NEAR(20.0 * std::log10(play(first, second) / throughNew), 0.0, 1.5);
    }
}

// The spring tank runs at 44.1 to 88.2 kHz whatever the engine's rate: at every rate
// the reverb's first return arrives at line 0's 29.7 ms, within 0.1 ms.
TEST(CleanAmpEngine, ReverbReturnsOnTimeAtEveryEngineRate)
{
    for (const double rate : { 96000.0, 192000.0, 384000.0, 352800.0 })
    {
        SCOPED_TRACE(rate);
        const int length = samplesFor(0.045, rate);
        juce::AudioBuffer<float> impulse(2, length);
        impulse.clear();
        impulse.setSample(0, 0, 0.2f);
        impulse.setSample(1, 0, 0.2f);

        auto wet = rendered(*makeEngine({ { CleanAmpEngine::reverb, 1.0f } }, rate), impulse);
        const auto dry = rendered(*makeEngine({ { CleanAmpEngine::reverb, 0.0f } }, rate), impulse);
        wet.addFrom(0, 0, dry, 0, 0, length, -1.0f);

        // The return alone, past the dry circuit's own ringing.
        float peak = 0.0f;
        const int from = samplesFor(0.02, rate);
        for (int i = from; i < length; ++i)
            peak = std::max(peak, std::abs(wet.getSample(0, i)));
        ASSERT_GT(peak, 0.0f);
        int onset = from;
        while (std::abs(wet.getSample(0, onset)) < 0.1f * peak)
            ++onset;
        EXPECT_NEAR(1000.0 * onset / rate, 29.7, 0.1);
    }
}

TEST(CleanAmpEngine, TremoloModulatesOnlyWithIntensity)
{
    // A steady tone, so that only the tremolo moves the level.
    const int length = samplesFor(1.0);
    juce::AudioBuffer<float> tone(2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            tone.setSample(
                c, i, 0.2f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / engineRate)));

    const auto play = [&](float speed, float intensity)
    {
        return rendered(*makeEngine({ { CleanAmpEngine::reverb, 0.0f },
                                      { CleanAmpEngine::tremoloSpeed, speed },
                                      { CleanAmpEngine::tremoloIntensity, intensity } }),
                        tone);
    };

    // At intensity 0 the tremolo does nothing: the speed does not matter at all.
    const auto still = play(0.0f, 0.0f);
    EXPECT_TRUE(sameStereo(still, play(1.0f, 0.0f)));

    // At full intensity the level swings with the LFO (2.68 Hz at speed 0.4).
    const auto pulsing = play(0.4f, 1.0f);
    double quietest = 1.0e9;
    double loudest = 0.0;
    const int window = samplesFor(0.02);
    for (int start = samplesFor(0.2); start + window <= length; start += window)
    {
        const double level = rms(pulsing, 0, start, start + window);
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(20.0 * std::log10(loudest / quietest), 6.0);
    const double steady = rms(still, 0, samplesFor(0.2), length);
    EXPECT_NEAR(loudest, steady, 0.1 * steady);
}

// An oversampling switch to a rate whose tank rate is the same keeps the tremolo's swing
// going, from a higher rate to a lower and back: wherever the change falls within a step of
// the optical cell, what follows is what follows a change at the step's end, but for the
// few microseconds of the swing between them.
TEST(CleanAmpEngine, TremoloGoesOnAcrossAChangeOfRate)
{
    struct Case
    {
        double from, to;
    };
    const auto tone = [](double rate, int length)
    {
        juce::AudioBuffer<float> buffer(2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample(
                    ch, i, 0.2f * float(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate)));
        return buffer;
    };
    const auto changedAfter = [&](const Case& c, int samplesBefore)
    {
        auto engine = makeEngine({ { CleanAmpEngine::reverb, 0.0f },
                                   { CleanAmpEngine::tremoloSpeed, 0.4f },
                                   { CleanAmpEngine::tremoloIntensity, 1.0f } },
                                 c.from);
        auto before = tone(c.from, samplesBefore);
        render(*engine, before, 256);
        engine->changeRate({ c.to, 4096, 2 });
        auto after = tone(c.to, samplesFor(0.2, c.to));
        render(*engine, after, 256);
        return after;
    };

    for (const auto c :
         { Case { 384000.0, 96000.0 }, Case { 96000.0, 384000.0 }, Case { 192000.0, 96000.0 } })
    {
        SCOPED_TRACE(testing::Message() << c.from << " Hz to " << c.to << " Hz");
        // 0.8 s is a whole number of the cell's steps at every rate.
        const auto atAStep = changedAfter(c, samplesFor(0.8, c.from));
        const auto withinAStep = changedAfter(c, samplesFor(0.8, c.from) + 5);
        ASSERT_TRUE(allFinite(withinAStep));
        float largest = 0.0f;
        for (int i = 0; i < atAStep.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(withinAStep.getSample(0, i) - atAStep.getSample(0, i)));
        EXPECT_LT(largest, 1.0e-4f);
    }
}

// The smoothers start at the last values received, so a (re)prepare is followed by the
// settings themselves, not by a ramp towards them.
TEST(CleanAmpEngine, PrepareStartsWithoutARamp)
{
    const auto input = guitar(2, samplesFor(0.05));
    const std::initializer_list<Setting> loud
        = { { CleanAmpEngine::volume, 1.0f }, { CleanAmpEngine::treble, 0.0f } };

    auto setBefore = makeEngine(loud);
    auto setThenPrepared = makeEngine();
    for (const auto& s : loud)
        setThenPrepared->setParameter(s.index, s.value);
    setThenPrepared->prepare({ 96000.0, 512, 2 });
    setThenPrepared->prepare({ engineRate, 512, 2 });
    auto setWhileRunning = makeEngine();
    for (const auto& s : loud)
        setWhileRunning->setParameter(s.index, s.value);

    const auto settled = rendered(*setBefore, input);
    EXPECT_TRUE(sameStereo(settled, rendered(*setThenPrepared, input)));
    EXPECT_FALSE(sameSamples(settled, rendered(*setWhileRunning, input), 0));
}

// The reading is channel 0's; channel 1's supply has its own envelope.
TEST(CleanAmpEngine, SagReadingFollowsChannelZero)
{
    const int length = samplesFor(0.2);
    const auto loud = [&](int channels, int loudChannel)
    {
        juce::AudioBuffer<float> buffer(channels, length);
        buffer.clear();
        for (int i = 0; i < length; ++i)
            buffer.setSample(loudChannel, i, float(guitarLike(i, engineRate, 4.0)));
        auto engine = makeEngine({ { CleanAmpEngine::volume, 1.0f } });
        render(*engine, buffer);
        return engine->getSagDb();
    };

    EXPECT_LT(loud(1, 0), -0.5f);
    EXPECT_LT(loud(2, 0), -0.5f);
    EXPECT_NEAR(loud(2, 1), 0.0f, 1.0e-6f);
}

// Every rate the processor runs the engine at, with the tone stack recomputing during
// control ramps, the reverb and the tremolo running, and a re-prepare as at a factor
// switch on the audio thread.
TEST(CleanAmpEngine, AllocatesNothingAtAnyOversampledRate)
{
    for (const double rate : { 2.0 * 48000.0, 4.0 * 48000.0, 8.0 * 48000.0, 8.0 * 192000.0 })
    {
        SCOPED_TRACE(rate);
        auto engine = makeEngine({ { CleanAmpEngine::tremoloIntensity, 0.7f } }, rate);
        auto buffer = guitar(2, samplesFor(0.05, rate), rate);
        float position = 0.0f;
        render(*engine, buffer, 512,
               [&](int)
               {
                   position = position > 0.9f ? 0.0f : position + 0.05f;
                   engine->setParameter(CleanAmpEngine::treble, position);
                   engine->setParameter(CleanAmpEngine::bass, 1.0f - position);
                   engine->setParameter(CleanAmpEngine::reverb, position);
               });
        EXPECT_REALTIME_SAFE(engine->prepare({ rate / 2.0, 512, 2 }));
        EXPECT_REALTIME_SAFE(engine->prepare({ rate, 512, 2 }));
        EXPECT_REALTIME_SAFE(engine->reset());
        EXPECT_TRUE(allFinite(buffer));
    }
}
} // namespace
