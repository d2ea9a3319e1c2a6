#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace vandrel::test
{
/** A plucked guitar string as a DI records it, made of its partials: partial n at
    n f sqrt((1 + B n^2) / (1 + B)) (so that the fundamental is exactly f, and a stiffer
    string, larger B, stretches the others sharp), its amplitude set by where the string is
    plucked and where the pickup senses it (a magnetic pickup hears the velocity) and
    rolled off above 5 kHz, each decaying faster the higher it is. A short burst of pick
    noise starts it, and the DI's hiss and a little mains hum run throughout. The same
    settings give the same samples. */
struct PluckedString
{
    double hz = 82.41;
    double inharmonicity = 1.0e-4; // B
    double pluckPosition = 0.18; // from the bridge, share of the string's length
    double pickupPosition = 0.12;
    double decaySeconds = 2.0; // of the fundamental, to 1/e
    double peakDbfs = -12.0; // the string's first peak, roughly
    double hissDbfs = -80.0; // RMS of the DI's white noise
    double humDbfs = -76.0; // RMS of the 50 Hz hum (and its third harmonic 10 dB below)
    double pickNoiseDb = -6.0; // the pick burst's level against the string's peak
    std::uint32_t seed = 1;

    /** seconds of signal at rate, silent (but for hiss and hum) until startSeconds. */
    std::vector<float> render(double seconds, double rate, double startSeconds) const
    {
        constexpr double pi = 3.14159265358979323846;
        const auto length = static_cast<std::size_t>(seconds * rate);
        const auto start = static_cast<std::size_t>(startSeconds * rate);
        std::vector<double> string(length, 0.0);
        std::uint32_t state = seed * 2654435761u + 12345u;
        const auto noise = [&state]
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state >> 8) / 8388608.0 - 1.0; // -1 to 1, RMS 1/sqrt(3)
        };

        for (int n = 1; n <= 60; ++n)
        {
            const double partialHz
                = n * hz * std::sqrt((1.0 + inharmonicity * n * n) / (1.0 + inharmonicity));
            if (partialHz > std::min(9000.0, 0.45 * rate))
                break;
            const double amplitude
                = std::abs(std::sin(n * pi * pluckPosition) * std::sin(n * pi * pickupPosition)) / n
                / std::sqrt(1.0 + std::pow(partialHz / 5000.0, 4.0));
            const double decayRate = 1.0 / decaySeconds + 6.0e-7 * partialHz * partialHz;
            const std::complex<double> step
                = std::polar(std::exp(-decayRate / rate), 2.0 * pi * partialHz / rate);
            std::complex<double> phasor = std::polar(amplitude, 2.0 * pi * (noise() * 0.5 + 0.5));
            for (std::size_t i = start; i < length; ++i)
            {
                string[i] += phasor.imag();
                phasor *= step;
            }
        }

        double peak = 0.0;
        for (std::size_t i = start; i < std::min(length, start + static_cast<std::size_t>(0.05 * rate)); ++i)
            peak = std::max(peak, std::abs(string[i]));
        const double stringGain = peak > 0.0 ? std::pow(10.0, peakDbfs / 20.0) / peak : 0.0;

        // The pick: a burst of noise, dulled by one pole, over the first few milliseconds.
        const double pickAmplitude = std::pow(10.0, (peakDbfs + pickNoiseDb) / 20.0);
        const double pickDecay = std::exp(-1.0 / (0.003 * rate));
        const double hiss = std::pow(10.0, hissDbfs / 20.0) * std::sqrt(3.0);
        const double hum = std::pow(10.0, humDbfs / 20.0) * std::sqrt(2.0);
        double pickEnvelope = pickAmplitude, dull = 0.0;

        std::vector<float> out(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            double x = stringGain * string[i] + hiss * noise()
                + hum * (std::sin(2.0 * pi * 50.0 * t) + 0.316 * std::sin(2.0 * pi * 150.0 * t + 1.0));
            if (i >= start)
            {
                dull += 0.3 * (noise() - dull);
                x += pickEnvelope * dull;
                pickEnvelope *= pickDecay;
            }
            out[i] = static_cast<float>(x);
        }
        return out;
    }
};
} // namespace vandrel::test
