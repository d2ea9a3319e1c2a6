// Prints the amp's sound figures as Markdown tables: aliasing of loud tones, the character
// (small-signal response, harmonics, sag, spring returns) and the output level. Run it
// before and after a change to the engine and compare.
//
//   vandrel_sound_report [aliasing] [character] [level]     (all three by default)

#include "testbench/AmpRender.h"
#include "testbench/GuitarDi.h"
#include "testbench/Loudness.h"
#include "testbench/ToneAnalysis.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using vandrel::test::AmpSetting;
using vandrel::test::ToneRender;

constexpr double kRate = 48000.0;
const char* const kFactors[] = { "2x", "4x", "8x" };
const char* const kModes[] = { "IIR", "linear phase" };

double db(double power)
{
    return 10.0 * std::log10(power);
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return db(sum / double(to - from) + 1e-30);
}

double peakDb(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return 20.0 * std::log10(double(peak) + 1e-30);
}

void printAliasing()
{
    constexpr double tones[] = { 1997.0, 5003.0, 7993.0, 12007.0 };
    std::printf("\n## Aliasing + noise, dBc (-6 dBFS tone)\n");
    for (int drive = 0; drive < 2; ++drive)
        for (int mode = 0; mode < 2; ++mode)
        {
            std::printf("\n| %s, %s |", drive == 0 ? "volume 10, +12 dB" : "default knobs", kModes[mode]);
            for (double hz : tones)
                std::printf(" %.0f Hz |", hz);
            std::printf("\n| --- | --- | --- | --- | --- |\n");
            for (int f = 0; f < 3; ++f)
            {
                std::printf("| %s |", kFactors[f]);
                for (double hz : tones)
                {
                    ToneRender tone;
                    tone.hz = hz;
                    tone.factorIndex = f;
                    tone.modeIndex = mode;
                    if (drive == 0)
                        tone.knobs = vandrel::test::hardDrive();
                    const auto y = vandrel::test::renderTone(tone).output;
                    std::printf(
                        " %.1f |",
                        vandrel::test::analyseTone(y.data(), y.size(), kRate, hz).aliasingAndNoiseDb());
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
}

/** Gain at `hz` of a -40 dBFS tone through the amp at default knobs, dB. */
double smallSignalGainDb(double hz, int factorIndex)
{
    ToneRender tone;
    tone.hz = hz;
    tone.peakDbfs = -40.0;
    tone.factorIndex = factorIndex;
    const auto y = vandrel::test::renderTone(tone).output;
    const auto x = vandrel::test::sineWave(hz, tone.peakDbfs, y.size());
    return db(vandrel::test::analyseTone(y.data(), y.size(), kRate, hz).fundamental
              / vandrel::test::analyseTone(x.data(), x.size(), kRate, hz).fundamental);
}

void printCharacter()
{
    constexpr double frequencies[]
        = { 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 10000, 12000, 15000, 18000 };
    std::printf("\n## Small-signal response, default knobs, -40 dBFS, dB\n\n| factor |");
    for (double hz : frequencies)
        std::printf(" %.0f |", hz);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < std::size(frequencies); ++i)
        std::printf("---|");
    std::printf("\n");
    for (int f = 0; f < 3; ++f)
    {
        std::printf("| %s |", kFactors[f]);
        for (double hz : frequencies)
            std::printf(" %.2f |", smallSignalGainDb(hz, f));
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\n## 220 Hz at default knobs: gain (dB), harmonics (dBc), aliasing + noise (dBc), "
                "sag (dB)\n\n| level, factor | gain | H2 | H3 | H4 | H5 | rest | sag |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (double level : { -12.0, -6.0 })
        for (int f = 0; f < 3; ++f)
        {
            ToneRender tone;
            tone.hz = 220.0;
            tone.peakDbfs = level;
            tone.factorIndex = f;
            tone.settleSeconds = 0.5;
            const auto sound = vandrel::test::renderTone(tone);
            const auto& y = sound.output;
            const auto x = vandrel::test::sineWave(220.0, level, y.size());
            const auto a = vandrel::test::analyseTone(y.data(), y.size(), kRate, 220.0);
            const double gain = db(
                a.fundamental / vandrel::test::analyseTone(x.data(), x.size(), kRate, 220.0).fundamental);
            std::printf("| %.0f dBFS, %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f |\n", level,
                        kFactors[f], gain, a.harmonicDb(2), a.harmonicDb(3), a.harmonicDb(4), a.harmonicDb(5),
                        a.aliasingAndNoiseDb(), double(sound.sagDb));
            std::fflush(stdout);
        }

    // Sag under hard drive, and how it recovers: the reading 0, 50 and 200 ms after a loud
    // tone stops.
    std::printf("\n## Sag, volume 10 +12 dB, 220 Hz at -6 dBFS for 0.5 s then silence, dB\n\n"
                "| factor | during | +50 ms | +200 ms |\n|---|---|---|---|\n");
    for (int f = 0; f < 3; ++f)
    {
        std::printf("| %s |", kFactors[f]);
        for (double silence : { 0.0, 0.05, 0.2 })
        {
            auto input = vandrel::test::sineWave(220.0, -6.0, std::size_t(0.5 * kRate));
            input.resize(input.size() + std::size_t(silence * kRate), 0.0f);
            auto settings = vandrel::test::measuringSetUp();
            settings.push_back({ "os_factor", float(f) });
            for (const auto& knob : vandrel::test::hardDrive())
                settings.push_back(knob);
            std::printf(" %.2f |", double(vandrel::test::renderThroughAmp(input, settings).sagDb));
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // The spring: a 2 ms burst at 1 kHz, reverb 10; energy in windows after it, against the
    // dry burst's.
    std::printf("\n## Spring returns, reverb 10, 1 kHz burst at -12 dBFS; dB against the dry burst\n\n"
                "| factor | 26-33 ms | 34-40 ms | 41-47 ms | 50-100 ms | 100-500 ms | 0.5-1.5 s |\n"
                "|---|---|---|---|---|---|---|\n");
    for (int f = 0; f < 3; ++f)
    {
        const std::size_t at = std::size_t(0.05 * kRate);
        auto input = std::vector<float>(std::size_t(1.6 * kRate), 0.0f);
        const auto burst = vandrel::test::sineWave(1000.0, -12.0, std::size_t(0.002 * kRate));
        std::copy(burst.begin(), burst.end(), input.begin() + std::ptrdiff_t(at));
        auto settings = vandrel::test::measuringSetUp();
        settings.push_back({ "os_factor", float(f) });
        settings.push_back({ "clean_reverb", 10.0f });
        const auto y = vandrel::test::renderThroughAmp(input, settings).output;
        const auto window = [&](double from, double to)
        { return rmsDb(y, at + std::size_t(from * kRate), at + std::size_t(to * kRate)); };
        const double dry = window(0.0, 0.01);
        std::printf("| %s |", kFactors[f]);
        for (const auto& [from, to] : { std::pair { 0.026, 0.033 },
                                        { 0.034, 0.040 },
                                        { 0.041, 0.047 },
                                        { 0.05, 0.1 },
                                        { 0.1, 0.5 },
                                        { 0.5, 1.5 } })
            std::printf(" %.2f |", window(from, to) - dry);
        std::printf("\n");
        std::fflush(stdout);
    }
}

void printLevel()
{
    const auto di = vandrel::test::guitarDi(4.0, -18.0);
    std::printf("\n## Output level: guitar DI at -18 dBFS RMS (%.1f LUFS, peak %.1f dBFS)\n\n"
                "| settings | cabinet | LUFS | RMS dBFS | peak dBFS |\n|---|---|---|---|---|\n",
                vandrel::test::integratedLoudness(di.data(), di.size(), kRate), peakDb(di));
    for (int maxed = 0; maxed < 2; ++maxed)
        for (int cabinet = 0; cabinet < 3; ++cabinet)
        {
            std::vector<AmpSetting> settings { { "ir_a_stock", float(cabinet) }, { "ir_blend", 0.0f } };
            if (maxed == 1)
                for (const char* id : { "clean_volume", "clean_treble", "clean_bass", "clean_reverb" })
                    settings.push_back({ id, 10.0f });
            if (maxed == 1)
                settings.push_back({ "input_gain", 24.0f });
            const auto y = vandrel::test::renderThroughAmp(di, settings).output;
            std::printf("| %s | %d | %.1f | %.1f | %.1f |\n", maxed == 1 ? "all at maximum" : "defaults",
                        cabinet, vandrel::test::integratedLoudness(y.data(), y.size(), kRate),
                        rmsDb(y, 0, y.size()), peakDb(y));
            std::fflush(stdout);
        }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto wanted = [argc, argv](const char* section)
    {
        if (argc == 1)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], section) == 0)
                return true;
        return false;
    };
    if (wanted("aliasing"))
        printAliasing();
    if (wanted("character"))
        printCharacter();
    if (wanted("level"))
        printLevel();
    return 0;
}
