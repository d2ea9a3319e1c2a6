#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cabinet_designer
{
inline constexpr double kSampleRate = 48000.0;
inline constexpr int kLength = 2048;
inline constexpr int kOnset = 4;
inline constexpr int kNumTablePoints = 12;
inline constexpr std::array<double, kNumTablePoints> kTableHz { 50.0,   100.0,  200.0,   500.0,
                                                                1000.0, 2000.0, 3000.0,  4000.0,
                                                                6000.0, 8000.0, 10000.0, 15000.0 };

/** What one cabinet must measure: its magnitude at the table frequencies, its level, its
    peak and how quickly its energy arrives. */
struct CabinetTarget
{
    std::string fileName;
    std::array<double, kNumTablePoints> magnitudeDb;
    double rootSumSquare;
    int peakIndex;
    double peakValue;
    int energySpan; ///< samples holding 99 % of the energy
    double lowRollOffDbPerOctave; ///< below the lowest table point
    std::uint64_t noiseSeed; ///< of the diffuse tail
};

/** Measured properties of a finished response. */
struct CabinetReport
{
    std::array<double, kNumTablePoints> magnitudeDb {};
    double worstTableErrorDb = 0.0;
    double rootSumSquare = 0.0;
    int peakIndex = 0;
    double peakValue = 0.0;
    int energySpan = 0;
    double tailPeak = 0.0; ///< largest magnitude in the last half
    std::int64_t sum = 0; ///< of the integer samples
};

struct CabinetDesign
{
    std::vector<std::int32_t> samples; ///< signed 24-bit values
    CabinetReport report;
    std::string tuning; ///< the parameters the tuning settled on, for the log
};

/** Designs the response: a smooth magnitude through the table, made minimum phase, given a
    little excess phase by two all-pass sections, delayed to the onset, and tuned until every
    target is met. Deterministic. */
CabinetDesign designCabinet(const CabinetTarget& target);

/** The 6188-byte mono 24-bit 48 kHz RIFF/WAVE image of the samples. */
std::vector<std::uint8_t> encodeWav(const std::vector<std::int32_t>& samples);
} // namespace cabinet_designer
