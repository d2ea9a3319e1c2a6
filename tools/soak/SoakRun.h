#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::soak
{
/** What one soak run plays: an hour by default, at a usual host's rate and block size. */
struct SoakSettings
{
    double minutes = 60.0;
    double sampleRate = 48000.0;
    int blockSize = 256;
    std::uint32_t seed = 1;

    // Pass limits.
    double maxQuietToLoudRatio = 1.5; // median block time of silent input over loud input
    double maxMemoryGrowthMb = 4.0; // resident memory, end against the end of the first minute
};

/** Block times of one kind of input, in microseconds: a histogram of fixed size with bins
    1 % wide, so that keeping an hour of them takes no memory as the run goes on. */
class BlockTimes
{
public:
    BlockTimes();

    void add(double microseconds) noexcept;

    long count() const noexcept { return total; }
    double worst() const noexcept { return largest; }
    double median() const noexcept { return percentile(0.5); }

    /** The time below which the given fraction of blocks took, to within 1 %. */
    double percentile(double fraction) const noexcept;

private:
    std::vector<long> bins;
    long total = 0;
    double largest = 0.0;
};

/** Events the host's automation brought to one block (a bit each). */
enum SoakEvent : unsigned
{
    oversamplingSwitch = 1u << 0,
    cabinetChange = 1u << 1,
    stateRestore = 1u << 2,
    presetLoad = 1u << 3,
    cabinetBypassToggle = 1u << 4,
    phaseInvertToggle = 1u << 5,
    numSoakEvents = 6,
};

/** The names of the events set in `events`, joined by ", "; "no event" for none. */
std::string describeEvents(unsigned events);

/** One of the slowest blocks, and what it held: so that an event's cost is told from the
    machine's preemption. */
struct SlowBlock
{
    double microseconds = 0.0;
    double audioSeconds = 0.0; // where the block starts
    const char* input = ""; // "playing", "soft", "silent"
    unsigned events = 0; // brought to this block
    unsigned lastEvent = 0; // the latest event before it, if none came with it
    double secondsSinceLastEvent = -1.0; // -1: no event before it
};

/** The slowest blocks of a run, slowest first; keeps a fixed number without allocating as the
    run goes on. */
class SlowestBlocks
{
public:
    static constexpr std::size_t kept = 10;

    void offer(const SlowBlock& block);
    const std::vector<SlowBlock>& get() const noexcept { return blocks; }

private:
    std::vector<SlowBlock> blocks;
};

struct SoakReport
{
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    long blocks = 0;
    long nonFiniteSamples = 0;
    BlockTimes all, loud, tail, quiet;
    double residentMbAfterFirstMinute = 0.0;
    double residentMbAtEnd = 0.0;
    double residentMbPeak = 0.0;
    int oversamplingSwitches = 0;
    int cabinetChanges = 0;
    int stateRestores = 0;
    int presetLoads = 0;
    SlowestBlocks slowest;
    std::array<double, numSoakEvents> slowestWithEvent {}; // microseconds, by SoakEvent bit

    /** Reasons the run failed; empty when it passed. */
    std::vector<std::string> failures;
};

/** Renders the processor offline for settings.minutes of audio: guitar-like phrases, soft
    passages and silences whose tails ring out, with every continuous parameter drifting,
    and now and then an oversampling switch, another stock cabinet, a factory preset or a
    state save and restore. Prints its progress once a minute of audio to stderr. */
SoakReport runSoak(const SoakSettings& settings);

/** The report as a few lines of text. */
std::string describe(const SoakSettings& settings, const SoakReport& report);
} // namespace vandrel::soak
