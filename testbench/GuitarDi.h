#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vandrel::test
{
/** A guitar DI track, synthesised the same every time: plucked strings (Karplus-Strong:
    a noise burst, shaped by the pick position, circulating in a lossy delay line), heard
    through a single-coil pickup (resonant low-pass at 4 kHz) and scaled to `rmsDbfs` RMS.
    Each two seconds: an E major chord strummed down, then eight picked notes. Unlike a few
    sines it has a DI's bright pick attacks and a peak about 17 dB above its RMS level,
    which is what an amp's treble and its headroom meet. */
inline std::vector<float> guitarDi(double seconds, double rmsDbfs, double rate = 48000.0)
{
    constexpr double twoPi = 6.283185307179586476925;
    const auto length = static_cast<std::size_t>(seconds * rate);
    std::vector<double> strings(length, 0.0);
    std::uint32_t noise = 12345u;
    const auto nextNoise = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    };

    // Adds one plucked note of `hz` starting at sample `start`, `velocity` 0 to 1.
    const auto pluck = [&](double hz, std::size_t start, double velocity)
    {
        const auto period = static_cast<std::size_t>(rate / hz);
        const auto pickOffset = static_cast<std::size_t>(0.15 * static_cast<double>(period));
        std::vector<double> line(period + 1, 0.0);
        double soft = 0.0, softer = 0.0; // the pick and the string's stiffness: a dull burst
        for (std::size_t i = 0; i < period; ++i)
        {
            soft += 0.2 * (nextNoise() - soft);
            softer += 0.2 * (soft - softer);
            line[i] = velocity * softer;
        }
        for (std::size_t i = period; i-- > pickOffset;)
            line[i] -= line[i - pickOffset];

        const auto decaySamples = static_cast<std::size_t>(2.5 * rate);
        std::size_t position = 0;
        for (std::size_t n = start; n < length && n < start + decaySamples; ++n)
        {
            const std::size_t next = position + 1 < line.size() ? position + 1 : 0;
            strings[n] += line[position];
            line[position] = 0.996 * 0.5 * (line[position] + line[next]);
            position = next;
        }
    };

    constexpr std::array<double, 6> chord { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    constexpr std::array<double, 8> melody { 110.0, 164.81, 220.0, 277.18, 329.63, 277.18, 220.0, 164.81 };
    const auto bar = static_cast<std::size_t>(2.0 * rate);
    for (std::size_t start = 0; start < length; start += bar)
    {
        for (std::size_t k = 0; k < chord.size(); ++k)
            pluck(chord[k], start + k * static_cast<std::size_t>(0.012 * rate), 1.0);
        for (std::size_t k = 0; k < melody.size(); ++k)
            pluck(melody[k], start + bar / 2 + k * bar / 16, 0.8);
    }

    // The pickup: a resonant low-pass (4 kHz, Q 1.5), bilinear, then no DC.
    const double k = std::tan(twoPi * 4000.0 / (2.0 * rate));
    const double q = 1.5;
    const double norm = 1.0 / (1.0 + k / q + k * k);
    const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
    const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
    double z1 = 0.0, z2 = 0.0, previousIn = 0.0, previousOut = 0.0, sum = 0.0;
    std::vector<float> out(length);
    for (std::size_t n = 0; n < length; ++n)
    {
        const double y = b0 * strings[n] + z1;
        z1 = b1 * strings[n] - a1 * y + z2;
        z2 = b2 * strings[n] - a2 * y;
        previousOut = y - previousIn + 0.9995 * previousOut;
        previousIn = y;
        out[n] = static_cast<float>(previousOut);
        sum += previousOut * previousOut;
    }

    const double gain = std::pow(10.0, rmsDbfs / 20.0) / std::sqrt(sum / static_cast<double>(length));
    for (auto& v : out)
        v = static_cast<float>(v * gain);
    return out;
}
} // namespace vandrel::test
