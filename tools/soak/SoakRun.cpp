/*
 * Plays a long random performance through the amplifier on one thread that acts as both host and
 * audio callback. Each round moves parameters, drains the message queue, fills a block and times
 * its processing; the time then goes into histograms by kind of input, a list of the slowest
 * blocks and a maximum per kind of event. Performer and Automation draw from one seeded generator,
 * so the order of their calls is part of what a seed reproduces. When the audio is done, the run
 * is judged on non-finite output, quiet blocks slower than loud ones and memory growth, and
 * describe turns the report into text.
 */
#include "tools/soak/SoakRun.h"

#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "testbench/TestSignals.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace juce
{
// JUCE's own message-loop step on Linux.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vandrel::soak
{
namespace
{
namespace ids = amp_ui::ParameterIDs;
using Random = std::mt19937;
using Clock = std::chrono::steady_clock;

constexpr double kTailSeconds = 3.0; // silence this soon after playing counts as a tail

double residentMegabytes()
{
    // The second number in statm is the resident size in pages: 2560 pages of 4096 bytes make 10
    // MB. If the file cannot be read, the result is 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

enum class Passage
{
    playing,
    soft,
    silent,
};

/** The input: phrases of a plucked string at a random level, soft noise and silences,
    each a few seconds long. */
class Performer
{
    // Of ten passages, four are played, two soft noise (a guitar's hiss between phrases, at
    // about -50 dBFS) and four silent.
    static constexpr int kPassageKinds = 10;
    static constexpr int kPlayedOfTen = 4;
    static constexpr int kSoftOfTen = 2;
    static constexpr float kSoftLevel = 0.003f;
    // A phrase lasts 2 to 15 s, a soft or silent stretch 1 to 8 s: long enough for the gate,
    // the sag and the reverb tail to run their whole course.
    static constexpr double kShortestPhraseSeconds = 2.0;
    static constexpr double kLongestPhraseSeconds = 15.0;
    static constexpr double kShortestPauseSeconds = 1.0;
    static constexpr double kLongestPauseSeconds = 8.0;
    // Phrases are played from -20 dB to full level of the test signal.
    static constexpr float kQuietestPhraseDb = -20.0f;

public:
    // next() draws the first passage here, so fill always has one under way. The generator is held
    // by reference and must outlive this object.
    Performer(double rateToUse, Random& randomToUse) : rate(rateToUse), random(randomToUse) { next(); }

    /** Fills the block and says what kind of input it was. */
    Passage fill(juce::AudioBuffer<float>& block)
    {
        // A passage can end inside a block; the block is then labelled by the passage it began
        // with.
        const Passage kind = passage;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            float x = 0.0f;
            if (passage == Passage::playing)
                x = static_cast<float>(vandrel::test::guitarLike(position, rate, level));
            else if (passage == Passage::soft)
                x = level * noise(random);

            // Every channel gets the same sample, so the input is mono in effect.
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample(c, i, x);

            // position advances before next() may run, so lastSound becomes the first sample after
            // the sound. It also runs on across passages, so a new phrase does not restart the
            // test signal from zero.
            ++position;
            if (--remaining <= 0)
                next();
        }
        return kind;
    }

    /** Seconds since the input last was anything but silence. */
    double secondsSinceSound() const { return static_cast<double>(position - lastSound) / rate; }

private:
    void next()
    {
        // lastSound moves only when a sounding passage ends. Silent passages in a row leave it
        // alone, so secondsSinceSound keeps growing across them. Soft noise counts as sound.
        if (passage != Passage::silent)
            lastSound = position;

        // Rolls 0 to 3 play, 4 and 5 give soft noise, and 6 to 9 are silent. The same kind may
        // come up twice running.
        const int roll = std::uniform_int_distribution<int>(0, kPassageKinds - 1)(random);
        passage = roll < kPlayedOfTen          ? Passage::playing
            : roll < kPlayedOfTen + kSoftOfTen ? Passage::soft
                                               : Passage::silent;
        const bool played = passage == Passage::playing;
        const double seconds = std::uniform_real_distribution<double>(
            played ? kShortestPhraseSeconds : kShortestPauseSeconds,
            played ? kLongestPhraseSeconds : kLongestPauseSeconds)(random);
        remaining = static_cast<long>(seconds * rate);
        // The level is drawn evenly in decibels and then converted: -20 dB becomes 0.1 and 0 dB
        // becomes 1.
        level = played
            ? std::pow(10.0f, std::uniform_real_distribution<float>(kQuietestPhraseDb, 0.0f)(random) / 20.0f)
            : kSoftLevel;
    }

    double rate;
    Random& random;
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
    Passage passage = Passage::silent;
    // Samples handed out since the start, the time base for the phrases and for lastSound.
    long position = 0;
    // Samples left in the current passage.
    long remaining = 0;
    long lastSound = 0;
    float level = 0.0f;
};

/** Host automation on the message thread: continuous parameters drift every block; the
    switches and choices change now and then. */
class Automation
{
public:
    // Keeps references to the processor and generator, and pointers to the processor's own
    // parameters, so both must outlive it.
    Automation(CleanAmpProcessor& processorToDrive, double blocksPerSecond, Random& randomToUse)
        : processor(processorToDrive), random(randomToUse), perSecond(blocksPerSecond)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            {
                // Parameters with 2 to 99 steps are left out of the drift, as they are switches or
                // choices rather than smooth controls.
                const int steps = ranged->getNumSteps();
                if (steps <= 1 || steps >= 100)
                    continuous.push_back(ranged);
            }
    }

    /** Moves the parameters for the next block; returns the events it brought (SoakEvent). */
    unsigned step(SoakReport& report)
    {
        unsigned events = 0;
        for (auto* parameter : continuous)
        {
            // A random walk on the normalised 0 to 1 scale, moving by at most 0.002 a block; the
            // clamp holds it at the ends of the range.
            const float value = parameter->getValue() + drift(random);
            parameter->setValueNotifyingHost(std::clamp(value, 0.0f, 1.0f));
        }

        // Each kind of event is drawn separately, so one block can bring several. The number is
        // the mean gap in seconds of audio.
        if (happens(45.0))
        {
            pickAnother(ids::osFactor);
            pickAnother(ids::osMode);
            ++report.oversamplingSwitches;
            events |= oversamplingSwitch;
        }
        if (happens(30.0))
        {
            // A coin toss decides which of the two cabinet slots changes.
            pickAnother(std::bernoulli_distribution(0.5)(random) ? ids::irAStock : ids::irBStock);
            ++report.cabinetChanges;
            events |= cabinetChange;
        }
        if (happens(60.0))
        {
            pickAnother(ids::cabBypass);
            events |= cabinetBypassToggle;
        }
        if (happens(60.0))
        {
            pickAnother(ids::irPhaseInvert);
            events |= phaseInvertToggle;
        }
        if (happens(120.0))
        {
            // The state just saved is put straight back, so this exercises saving and restoring in
            // the middle of the audio.
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            ++report.stateRestores;
            events |= stateRestore;
        }
        // The draw comes first, so the generator advances equally whether or not there is more
        // than one program to choose from.
        if (happens(90.0) && processor.getNumPrograms() > 1)
        {
            processor.setCurrentProgram(
                std::uniform_int_distribution<int>(0, processor.getNumPrograms() - 1)(random));
            ++report.presetLoads;
            events |= presetLoad;
        }
        return events;
    }

private:
    /** True about once per meanSeconds. */
    bool happens(double meanSeconds)
    {
        // The chance per block is one over the mean gap in blocks: at 100 blocks a second and a
        // mean of 45 s it is 1 in 4500. The gap must be at least one block for this to be a valid
        // probability.
        return std::bernoulli_distribution(1.0 / (meanSeconds * perSecond))(random);
    }

    void pickAnother(const char* id)
    {
        // id must name an existing parameter, since the pointer is used directly. The draw covers
        // the whole normalised range, so a choice can land on its current value; the event counts
        // all the same.
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    }

    CleanAmpProcessor& processor;
    Random& random;
    double perSecond;
    std::vector<juce::RangedAudioParameter*> continuous;
    std::uniform_real_distribution<float> drift { -0.002f, 0.002f };
};

// Counts NaNs and infinities, separately for each channel.
long countNonFinite(const juce::AudioBuffer<float>& buffer)
{
    long count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer(c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::isfinite(samples[i]) ? 0 : 1;
    }
    return count;
}
} // namespace

std::string describeEvents(unsigned events)
{
    // Indexed by bit number, so the order must follow the SoakEvent bits. A mask with bits 0 and 2
    // set reads "oversampling switch, state restore".
    static const char* const names[numSoakEvents] = {
        "oversampling switch", "cabinet change",        "state restore",
        "preset load",         "cabinet bypass toggle", "phase invert toggle",
    };
    std::string text;
    for (unsigned bit = 0; bit < numSoakEvents; ++bit)
        if ((events & (1u << bit)) != 0)
            text += (text.empty() ? "" : ", ") + std::string(names[bit]);
    return text.empty() ? "no event" : text;
}

// Keeps the list sorted, slowest first, and no longer than kept. With room for three and 9, 7, 5
// in it, an offer of 8 drops the 5 and leaves 9, 8, 7.
void SlowestBlocks::offer(const SlowBlock& block)
{
    // On a tie with the last entry of a full list, the earlier block keeps its place.
    if (blocks.size() == kept && block.microseconds <= blocks.back().microseconds)
        return;
    // Reserving once means later insertions never reallocate.
    if (blocks.capacity() < kept)
        blocks.reserve(kept);
    // The last entry goes before the search, because removing it afterwards could invalidate the
    // insertion point.
    if (blocks.size() == kept)
        blocks.pop_back();
    const auto at = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const SlowBlock& b) { return b.microseconds < block.microseconds; });
    blocks.insert(at, block);
}

namespace
{
// Returns string literals, so the pointer kept in a SlowBlock stays valid for as long as the
// report does.
const char* passageName(Passage passage)
{
    switch (passage)
    {
    case Passage::playing:
        return "playing";
    case Passage::soft:
        return "soft";
    case Passage::silent:
        return "silent";
    }
    return "";
}

// Bins from 0.1 us to 100 s, each 1 % wider than the last.
constexpr double kFirstBinMicroseconds = 0.1;
constexpr double kBinGrowth = 1.01;
// The range spans a ratio of 1e9, and ln(1e9) / ln(1.01) is about 2082.7, so there are 2083 bins.
const int kNumBins = static_cast<int>(std::ceil(std::log(1.0e9) / std::log(kBinGrowth)));
} // namespace

// The bins are allocated once and never grow, so a long run costs no more memory than a short one
// and add does not allocate.
BlockTimes::BlockTimes() : bins(static_cast<size_t>(kNumBins), 0) { }

void BlockTimes::add(double microseconds) noexcept
{
    // The bin is the number of 1 % steps above 0.1 us: 1 us is about 231.4 steps up and falls into
    // bin 231. Raising shorter times to 0.1 us first keeps the logarithm from going negative or
    // infinite.
    const double position = std::log(std::max(microseconds, kFirstBinMicroseconds) / kFirstBinMicroseconds)
        / std::log(kBinGrowth);
    const auto bin = static_cast<size_t>(std::clamp(static_cast<int>(position), 0, kNumBins - 1));
    ++bins[bin];
    ++total;
    // Kept exactly, beside the bins, so the worst time is neither rounded to a bin nor limited by
    // the last one.
    largest = std::max(largest, microseconds);
}

double BlockTimes::percentile(double fraction) const noexcept
{
    // An empty histogram answers 0, which the checks and ratios built on medians rely on.
    if (total == 0)
        return 0.0;

    // The rank counts from zero: of 1000 blocks, the fraction 0.999 gives 998, the second slowest.
    // The loop stops at the first bin that takes the running count past it.
    const auto wanted = static_cast<long>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(total - 1));
    long seen = 0;
    for (size_t bin = 0; bin < bins.size(); ++bin)
    {
        seen += bins[bin];
        if (seen > wanted) // the bin's middle, never above the slowest block
            return std::min(largest,
                            kFirstBinMicroseconds * std::pow(kBinGrowth, static_cast<double>(bin) + 0.5));
    }
    return largest;
}

SoakReport runSoak(const SoakSettings& settings)
{
    SoakReport report;
    Random random(settings.seed);

    CleanAmpProcessor processor;
    processor.prepareToPlay(settings.sampleRate, settings.blockSize);
    // The wait comes before the wall clock starts, so it adds nothing to the reported rendering
    // time.
    processor.getIRLoader().waitUntilIdle(20000);

    const auto totalSamples = static_cast<long>(settings.minutes * 60.0 * settings.sampleRate);
    const auto samplesPerMinute = static_cast<long>(60.0 * settings.sampleRate);
    const double blocksPerSecond = settings.sampleRate / settings.blockSize;

    // Performer draws its first passage on construction, so it takes the first numbers of the
    // seed. Moving this line or adding draws before it changes the whole run.
    Performer performer(settings.sampleRate, random);
    Automation automation(processor, blocksPerSecond, random);
    juce::AudioBuffer<float> block(2, settings.blockSize);
    juce::MidiBuffer midi;

    const auto wallStart = Clock::now();
    long nextMinute = samplesPerMinute;
    unsigned lastEvents = 0;
    long lastEventAt = -1; // sample where the last block with events started
    // Whole blocks are rendered, so the last may reach past totalSamples; the audio time reported
    // later is therefore computed from the block count.
    for (long done = 0; done < totalSamples; done += settings.blockSize)
    {
        const unsigned events = automation.step(report);
        // Draining the queue here lets whatever the parameter changes posted to the message thread
        // run before the block, and outside its measured time.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }

        const Passage passage = performer.fill(block);
        // Only processBlock lies between the two clock readings; making the input and checking the
        // output are not timed.
        const auto start = Clock::now();
        processor.processBlock(block, midi);
        const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();

        // Processing is in place, so the block now holds the output.
        report.nonFiniteSamples += countNonFinite(block);
        SlowBlock slow;
        slow.microseconds = elapsed;
        slow.audioSeconds = static_cast<double>(done) / settings.sampleRate;
        slow.input = passageName(passage);
        slow.events = events;
        // A block with events of its own names those; any other one gets the latest earlier events
        // and their distance. Before the first event there is nothing to name, and lastEventAt is
        // still -1.
        if (events == 0 && lastEventAt >= 0)
        {
            slow.lastEvent = lastEvents;
            slow.secondsSinceLastEvent = static_cast<double>(done - lastEventAt) / settings.sampleRate;
        }
        report.slowest.offer(slow);
        // A block with several events counts for each of them, since its time cannot be divided
        // between them.
        for (unsigned bit = 0; bit < numSoakEvents; ++bit)
            if ((events & (1u << bit)) != 0)
                report.slowestWithEvent[bit] = std::max(report.slowestWithEvent[bit], elapsed);
        // Updated after the block's own entry is made, so lastEvents refers to earlier blocks when
        // it is read above.
        if (events != 0)
        {
            lastEvents = events;
            lastEventAt = done;
        }
        report.all.add(elapsed);
        // Silence goes to the tails until kTailSeconds after the last sound, and to the quiet
        // blocks after that, together with soft noise. The time since the sound is taken at the
        // end of the block, as fill has already advanced.
        if (passage == Passage::playing)
            report.loud.add(elapsed);
        else if (passage == Passage::silent && performer.secondsSinceSound() < kTailSeconds)
            report.tail.add(elapsed);
        else
            report.quiet.add(elapsed);
        ++report.blocks;

        // True for the block that completes a minute of audio: at 48 kHz, each 2,880,000 samples.
        // Reading the memory here keeps it out of the timed part.
        if (done + settings.blockSize >= nextMinute)
        {
            const double resident = residentMegabytes();
            report.residentMbPeak = std::max(report.residentMbPeak, resident);
            // The first reading is the baseline for growth, so memory taken while starting up is
            // not held against the run.
            if (nextMinute == samplesPerMinute)
                report.residentMbAfterFirstMinute = resident;
            std::fprintf(stderr, "soak: %ld of %ld minutes, resident %.1f MB\n",
                         nextMinute / samplesPerMinute, totalSamples / samplesPerMinute, resident);
            nextMinute += samplesPerMinute;
        }
    }

    report.audioSeconds = static_cast<double>(report.blocks) * settings.blockSize / settings.sampleRate;
    report.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    report.residentMbAtEnd = residentMegabytes();
    report.residentMbPeak = std::max(report.residentMbPeak, report.residentMbAtEnd);
    if (report.residentMbAfterFirstMinute == 0.0)
        report.residentMbAfterFirstMinute = report.residentMbAtEnd; // a run under a minute

    if (report.nonFiniteSamples > 0)
        report.failures.push_back(std::to_string(report.nonFiniteSamples) + " output samples not finite");

    // Medians keep a few slow blocks, such as those with events, from deciding this check. A run
    // without loud blocks skips it, and an empty quiet or tail histogram has median 0 and passes.
    const double loud = report.loud.median();
    for (const auto* quiet : { &report.quiet, &report.tail })
        if (loud > 0.0 && quiet->median() > settings.maxQuietToLoudRatio * loud)
            report.failures.push_back(std::string(quiet == &report.tail ? "tails" : "quiet passages")
                                      + " take longer than loud ones: denormals?");

    // In a run under a minute the baseline equals the final reading, so growth is 0.
    const double growth = report.residentMbAtEnd - report.residentMbAfterFirstMinute;
    if (growth > settings.maxMemoryGrowthMb)
        report.failures.push_back("resident memory grew by " + std::to_string(growth) + " MB");

    return report;
}

std::string describe(const SoakSettings& settings, const SoakReport& report)
{
    // snprintf cuts the text at the buffer's size, so a longer summary would lose its end rather
    // than overrun.
    char text[2048];
    std::snprintf(
        text, sizeof(text),
        "soak: %.1f minutes of audio at %.0f Hz in blocks of %d (seed %u), rendered in %.1f s (%.1fx real "
        "time)\n"
        "  %ld blocks; %d oversampling switches, %d cabinet changes, %d state restores, %d preset loads\n"
        "  block time: median %.1f us, 99.9%% %.1f us, worst %.1f us: worst / median %.1f (budget %.0f us)\n"
        "  median block time: loud %.1f us, tails %.1f us, quiet %.1f us\n"
        "  non-finite output samples: %ld\n"
        "  resident memory: %.1f MB after the first minute, %.1f MB at the end, peak %.1f MB\n",
        report.audioSeconds / 60.0, settings.sampleRate, settings.blockSize, settings.seed,
        report.wallSeconds, report.wallSeconds > 0.0 ? report.audioSeconds / report.wallSeconds : 0.0,
        report.blocks, report.oversamplingSwitches, report.cabinetChanges, report.stateRestores,
        report.presetLoads, report.all.median(), report.all.percentile(0.999), report.all.worst(),
        report.all.median() > 0.0 ? report.all.worst() / report.all.median() : 0.0,
        1.0e6 * settings.blockSize / settings.sampleRate, report.loud.median(), report.tail.median(),
        report.quiet.median(), report.nonFiniteSamples, report.residentMbAfterFirstMinute,
        report.residentMbAtEnd, report.residentMbPeak);

    // From here the text grows as a string, because the number of events, slow blocks and failures
    // varies.
    std::string result(text);
    result += "  the slowest block holding each kind of event (and its time over the median):";
    // A kind of event that never happened still has time 0 and is left out.
    for (unsigned bit = 0; bit < numSoakEvents; ++bit)
        if (report.slowestWithEvent[bit] > 0.0)
        {
            char item[128];
            std::snprintf(item, sizeof(item), "%s %s %.1f us (%.1f)", bit == 0 ? "" : ";",
                          describeEvents(1u << bit).c_str(), report.slowestWithEvent[bit],
                          report.all.median() > 0.0 ? report.slowestWithEvent[bit] / report.all.median()
                                                    : 0.0);
            result += item;
        }
    result += "\n  the slowest blocks, and what they held (events the host brought them, or the last one "
              "before):\n";
    for (const auto& slow : report.slowest.get())
    {
        // Splits the time into minutes and seconds: 125.5 s is printed as 2:05.500.
        const auto minutes = static_cast<int>(slow.audioSeconds / 60.0);
        char line[256];
        std::snprintf(line, sizeof(line), "    %8.1f us at %3d:%06.3f, %-7s: %s", slow.microseconds, minutes,
                      slow.audioSeconds - 60.0 * minutes, slow.input, describeEvents(slow.events).c_str());
        result += line;
        // A negative distance means that no event came before this block, so nothing is added.
        if (slow.events == 0 && slow.secondsSinceLastEvent >= 0.0)
        {
            std::snprintf(line, sizeof(line), " (%s %.3f s before)", describeEvents(slow.lastEvent).c_str(),
                          slow.secondsSinceLastEvent);
            result += line;
        }
        result += "\n";
    }
    for (const auto& failure : report.failures)
        result += "  FAILED: " + failure + "\n";
    // The verdict rests on the list of failures alone, so a new check in runSoak needs only to add
    // its message there.
    if (report.failures.empty())
        result += "  passed\n";
    return result;
}
} // namespace vandrel::soak
