#pragma once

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

    /** Reasons the run failed; empty when it passed. */
    std::vector<std::string> failures;
};

/** Renders the processor offline for settings.minutes of audio: guitar-like phrases, soft
    passages and silences whose tails ring out, with every continuous parameter drifting,
    and now and then an oversampling switch, another stock cabinet or a state save and
    restore. Prints its progress once a minute of audio to stderr. */
SoakReport runSoak(const SoakSettings& settings);

/** The report as a few lines of text. */
std::string describe(const SoakSettings& settings, const SoakReport& report);
} // namespace vandrel::soak
