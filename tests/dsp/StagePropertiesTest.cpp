// Properties every processing stage must have, run over one table of stages: silence gives
// silence, a sample that is not a finite number counts as silence and leaves no trace, the
// start of a signal brings no burst, and moving a setting while a note plays does not click.

#include "dsp/chain/InputStage.h"
#include "dsp/chain/PostStage.h"
#include "dsp/chain/TrebleCorrection.h"
#include "dsp/clean/CleanAmpEngine.h"
#include "dsp/clean/SpringTank.h"
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 96000.0;
constexpr double kTwoPi = 6.283185307179586476925;

/** One stage behind a common face: a block of samples processed in place, and, where the
    stage has a setting a user moves, a jump of it. */
class Stage
{
public:
    virtual ~Stage() = default;
    virtual void process(std::vector<double>& samples) = 0;
    // Stages without a movable setting keep these two defaults and are left out of the click test.
    virtual bool canJump() const { return false; }
    virtual void jump() { }
};

/** A stage that takes one double sample at a time. */
template <typename Circuit> class SampleStage : public Stage
{
public:
    using Step = std::function<double(Circuit&, double)>;
    using Jump = std::function<void(Circuit&)>;

    SampleStage(std::function<void(Circuit&)> setUp, Step stepFunction, Jump jumpFunction)
        : step(std::move(stepFunction)), jumpSetting(std::move(jumpFunction))
    {
        // Set up during construction, so a new object is ready to process and carries nothing over
        // from another test.
        setUp(circuit);
    }

    void process(std::vector<double>& samples) override
    {
        EXPECT_REALTIME_SAFE(for (auto& x : samples) x = step(circuit, x));
    }

    // An empty function means that there is nothing to move. Calling jump would then throw
    // std::bad_function_call, so canJump has to be asked first.
    bool canJump() const override { return static_cast<bool>(jumpSetting); }
    void jump() override { jumpSetting(circuit); }

private:
    Circuit circuit;
    Step step;
    Jump jumpSetting;
};

/** A stage that takes float blocks (the chain's stages and the engine), fed in blocks of
    256 samples on one channel. */
template <typename Processor> class BlockStage : public Stage
{
public:
    using Jump = std::function<void(Processor&)>;

    BlockStage(std::function<void(Processor&)> setUp, Jump jumpFunction)
        : jumpSetting(std::move(jumpFunction))
    {
        setUp(processor);
    }

    void process(std::vector<double>& samples) override
    {
        // Must not exceed the 256 samples that the table's entries pass to prepare.
        constexpr std::size_t blockSize = 256;
        // Allocated here, outside the real-time check, which covers only the processor's own call.
        std::vector<float> block(blockSize);
        for (std::size_t start = 0; start < samples.size(); start += blockSize)
        {
            // The last block may be short: 9600 samples make 37 full blocks and one of 128.
            const std::size_t n = std::min(blockSize, samples.size() - start);
            for (std::size_t i = 0; i < n; ++i)
                block[i] = static_cast<float>(samples[start + i]);
            float* channels[] = { block.data() };
            juce::dsp::AudioBlock<float> view(channels, 1, n);
            EXPECT_REALTIME_SAFE(processor.process(view));
            // The view points at block, so the processor has overwritten it in place. The samples
            // pass through float on the way in and out, unlike those of a SampleStage.
            for (std::size_t i = 0; i < n; ++i)
                samples[start + i] = block[i];
        }
    }

    bool canJump() const override { return static_cast<bool>(jumpSetting); }
    void jump() override { jumpSetting(processor); }

private:
    Processor processor;
    Jump jumpSetting;
};

struct StageCase
{
    std::string name;
    // Each call builds a new stage in its starting state.
    std::function<std::unique_ptr<Stage>()> make;
    /** False for the RC sections: they are parts of the stages above, which guard their
        inputs, so they spend no check of their own in the per-sample path. */
    bool guardsItsInput = true;
};

template <typename Circuit>
StageCase sampleStage(std::string name, std::function<void(Circuit&)> setUp,
                      typename SampleStage<Circuit>::Step step, typename SampleStage<Circuit>::Jump jump = {},
                      bool guardsItsInput = true)
{
    // The lambda keeps copies of the functions, so make still works long after this call has
    // returned.
    return { std::move(name), [=] { return std::make_unique<SampleStage<Circuit>>(setUp, step, jump); },
             guardsItsInput };
}

template <typename Processor>
StageCase blockStage(std::string name, std::function<void(Processor&)> setUp,
                     typename BlockStage<Processor>::Jump jump = {})
{
    return { std::move(name), [=] { return std::make_unique<BlockStage<Processor>>(setUp, jump); } };
}

// The table is built on the first call and stays the same from then on. The suites use a position
// in it as their test parameter, so an index means the same stage everywhere, and a new entry
// joins the suites that fit it without further changes.
const std::vector<StageCase>& stages()
{
    using namespace amp_dsp;
    using namespace amp_dsp::wdf;
    static const std::vector<StageCase> table {
        sampleStage<WdfTriodeStage>(
            "V1 triode",
            [](auto& s)
            {
                s.setParams(CleanVoicing::v1Triode);
                s.prepare(kRate);
            },
            [](auto& s, double x) { return s.process(x, 1.0); }),
        sampleStage<WdfTriodeStage>(
            "V2 triode",
            [](auto& s)
            {
                s.setParams(CleanVoicing::v2Triode);
                s.prepare(kRate);
            },
            [](auto& s, double x) { return s.process(x, 1.0); }),
        sampleStage<WdfPassiveToneStack>(
            "tone stack",
            [](auto& s)
            {
                s.setControls(0.2, 0.5, 0.8);
                s.prepare(kRate);
            },
            [](auto& s, double x)
            {
                // The stack does not update its scattering inside process, so whoever drives it
                // has to do so before the sample whenever it reports itself dirty.
                if (s.isDirty())
                    s.updateScattering();
                return s.process(x);
            }),
        sampleStage<WdfHighPass>(
            "bright high-pass",
            [](auto& s)
            {
                s.prepare(kRate);
                s.setCutoff(2200.0, 100.0e3);
            },
            [](auto& s, double x) { return s.process(x); }, {}, false),
        sampleStage<WdfLowPass>(
            "low-pass",
            [](auto& s)
            {
                s.prepare(kRate);
                s.setCutoff(3000.0, 10.0e3);
            },
            [](auto& s, double x) { return s.process(x); }, {}, false),
        sampleStage<SpringTank>(
            "spring tank",
            [](auto& s)
            {
                s.reserveForSampleRate(kRate);
                s.prepare(kRate);
            },
            [](auto& s, double x) { return s.process(x); }),
        sampleStage<WdfPowerStage>(
            "power stage",
            [](auto& s)
            {
                s.setParams(CleanVoicing::powerStage);
                s.prepare(kRate);
            },
            [](auto& s, double x) { return s.process(x); }),
        blockStage<CleanAmpEngine>(
            "engine",
            [](auto& e)
            {
                e.setParameter(CleanAmpEngine::volume, 0.3f);
                e.prepare({ kRate, 256, 1 });
            },
            [](auto& e)
            {
                // Four controls move at once and by a long way, volume from 0.3 to 0.9, which is
                // harder on the engine than a single slow turn.
                e.setParameter(CleanAmpEngine::volume, 0.9f);
                e.setParameter(CleanAmpEngine::treble, 0.1f);
                e.setParameter(CleanAmpEngine::bass, 1.0f);
                e.setParameter(CleanAmpEngine::reverb, 0.8f);
            }),
        blockStage<amp_dsp::InputStage>(
            "input stage",
            [](auto& s)
            {
                s.setThresholdDb(-60.0f);
                s.prepare({ kRate, 256, 1 });
            },
            [](auto& s) { s.setInputLevelDb(12.0f); }),
        // Designed for a 48 kHz host, where it does something (at this rate it would not).
        blockStage<amp_dsp::TrebleCorrection>("2x treble correction", [](auto& s) { s.prepare(48000.0); }),
        blockStage<amp_dsp::PostStage>(
            "post stage",
            [](auto& s) {
                s.prepare({ kRate, 256, 1 });
            },
            [](auto& s)
            {
                s.setLowPassHz(3000.0f);
                s.setOutputLevelDb(-12.0f);
            }),
    };
    return table;
}

std::vector<double> tone(double amplitude, double hz, std::size_t length)
{
    std::vector<double> x(length);
    // Starts at phase zero, so the first sample is 0 and the tone itself begins without a step.
    for (std::size_t n = 0; n < length; ++n)
        x[n] = amplitude * std::sin(kTwoPi * hz * static_cast<double>(n) / kRate);
    return x;
}

double largestStep(const std::vector<double>& y, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    // Looks at the steps that end in the range from up to, but not including, to. Sample 0 has
    // none before it, hence the lower limit of 1.
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n)
        largest = std::max(largest, std::abs(y[n] - y[n - 1]));
    return largest;
}

double peak(const std::vector<double>& y, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t n = from; n < to; ++n)
        largest = std::max(largest, std::abs(y[n]));
    return largest;
}

class StageProperties : public testing::TestWithParam<std::size_t>
{
protected:
    // The parameter is an index into stages().
    const StageCase& stageCase() const { return stages()[GetParam()]; }
    std::unique_ptr<Stage> freshStage() const { return stageCase().make(); }
};

/** The same, for the stages that guard their own input. */
class GuardedStageProperties : public StageProperties
{
};

/** The same, for the stages with a setting that a user moves. */
class MovableStageProperties : public StageProperties
{
};

// Returns table positions in table order, which ValuesIn turns into one test each.
std::vector<std::size_t> stagesWhere(const std::function<bool(const StageCase&)>& condition)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < stages().size(); ++i)
        if (condition(stages()[i]))
            indices.push_back(i);
    return indices;
}

TEST_P(StageProperties, SilenceGivesSilence)
{
    auto stage = freshStage();
    // One second of silence.
    std::vector<double> y(static_cast<std::size_t>(kRate), 0.0);
    stage->process(y);
    // Any sample may reach -140 dB of full scale, but the last must be below -180 dB, so a small
    // remainder from the start has to die away.
    for (std::size_t n = 0; n < y.size(); ++n)
        ASSERT_LE(std::abs(y[n]), 1.0e-7) << "sample " << n;
    EXPECT_LE(std::abs(y.back()), 1.0e-9);
}

TEST_P(GuardedStageProperties, ANonFiniteSampleCountsAsSilenceAndLeavesNoTrace)
{
    auto clean = tone(0.3, 220.0, 9600);
    auto dirty = clean;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two bad samples in a row and both signs of infinity. For the stages fed in blocks of 256
    // they fall into blocks 0, 7 and 11, so later blocks show whether anything was left behind.
    const std::pair<std::size_t, double> bad[]
        = { { 100, nan }, { 101, nan }, { 2000, inf }, { 3000, -inf } };
    for (const auto& [n, value] : bad)
    {
        // The reference gets a true zero at the same places, so the two runs must agree bit for
        // bit, during the bad samples and after them.
        clean[n] = 0.0;
        dirty[n] = value;
    }

    auto reference = freshStage();
    reference->process(clean);
    auto stage = freshStage();
    stage->process(dirty);
    // NaN equals nothing, itself included, so one that gets through fails here as well.
    for (std::size_t n = 0; n < clean.size(); ++n)
        ASSERT_EQ(dirty[n], clean[n]) << "sample " << n;
}

TEST_P(StageProperties, TheStartOfANoteBringsNoBurst)
{
    // A fresh stage starts in its resting state: the first 20 ms of a note are no louder
    // than the note goes on to be.
    auto stage = freshStage();
    auto y = tone(0.3, 220.0, static_cast<std::size_t>(0.3 * kRate));
    stage->process(y);
    const auto first = static_cast<std::size_t>(0.02 * kRate);
    // The last 20 ms serve as the settled level. They hold over four periods of 220 Hz, enough to
    // include full crests.
    const double steady = peak(y, y.size() - first, y.size());
    // A stage that stays silent would otherwise pass the next check without proving anything.
    EXPECT_GT(steady, 0.0);
    EXPECT_LE(peak(y, 0, first), 2.0 * steady + 1.0e-6);
}

TEST_P(MovableStageProperties, MovingASettingDuringANoteDoesNotClick)
{
    auto stage = freshStage();
    ASSERT_TRUE(stage->canJump());

    // The largest step between samples around the move is no larger than the note's own
    // steps before it or once the new setting has settled.
    const auto window = static_cast<std::size_t>(0.05 * kRate);
    // The window is 50 ms, so the note plays 100 ms before the move and 300 ms after it, which
    // gives the new setting time to settle.
    auto before = tone(0.3, 220.0, 2 * window);
    stage->process(before);
    auto after = tone(0.3, 220.0, 6 * window);
    // Only the length of the tone above is kept. These values carry on from sample before.size(),
    // so the input has no break of its own where the setting moves.
    for (std::size_t n = 0; n < after.size(); ++n)
        after[n] = 0.3 * std::sin(kTwoPi * 220.0 * static_cast<double>(n + before.size()) / kRate);
    stage->jump();
    stage->process(after);

    // Joined so that the step from the last sample before the move to the first one after it is
    // measured too.
    std::vector<double> joined(before);
    joined.insert(joined.end(), after.begin(), after.end());
    const std::size_t jumpAt = before.size();
    // The larger of the two is used because the move may make the note louder or softer. A stage
    // that passed this tone unchanged would have steps of about 0.0043, so anything above 0.0065
    // around the move would count as a click.
    const double reference = std::max(largestStep(joined, jumpAt - window, jumpAt),
                                      largestStep(joined, joined.size() - window, joined.size()));
    EXPECT_LE(largestStep(joined, jumpAt - 1, jumpAt + window), 1.5 * reference);
}

std::string stageName(const testing::TestParamInfo<std::size_t>& param)
{
    std::string name;
    // GoogleTest accepts only letters, digits and underscores here, so "2x treble correction"
    // becomes "2x_treble_correction". Names in the table must still differ after this. The cast is
    // needed because isalnum is undefined for a negative char.
    for (const char c : stages()[param.param].name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Range leaves out its end, so the last index is size() - 1.
INSTANTIATE_TEST_SUITE_P(EveryStage, StageProperties, testing::Range<std::size_t>(0, stages().size()),
                         stageName);
// Leaves out the two RC sections, the bright high-pass and the low-pass.
INSTANTIATE_TEST_SUITE_P(EveryStage, GuardedStageProperties,
                         testing::ValuesIn(stagesWhere([](const StageCase& c) { return c.guardsItsInput; })),
                         stageName);
// canJump belongs to the built stage, not to the table entry, so choosing the tests constructs and
// sets up each stage once.
INSTANTIATE_TEST_SUITE_P(EveryStage, MovableStageProperties,
                         testing::ValuesIn(stagesWhere([](const StageCase& c)
                                                       { return c.make()->canJump(); })),
                         stageName);
} // namespace
