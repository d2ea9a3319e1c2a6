// Prints the amp's sound figures as Markdown tables: aliasing of loud tones, the character
// (small-signal response, harmonics, sag, spring returns), the output level, and what
// changing settings on a held note sounds like (oversampling switches, preset and A/B
// glides), the treble at each factor and the level of cabinet files. Run it before and
// after a change to the engine and compare.
//
//   vandrel_sound_report [aliasing] [character] [level] [switching] [glides] [treble] [cabinets]
//                                                     (all by default)

#include "testbench/AmpRender.h"
#include "testbench/GuitarDi.h"
#include "testbench/Loudness.h"
#include "testbench/SyntheticCabinet.h"
#include "testbench/ToneAnalysis.h"
#include "testbench/Transitions.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace
{
using vandrel::test::AmpSetting;
using vandrel::test::ToneRender;

// The analyses below read the rendered samples at this rate, and seconds are turned into sample
// counts with it. renderTone is given no rate here, so the figures hold only while the test bench
// renders at 48 kHz too.
constexpr double kRate = 48000.0;
// The position in the array is the factor index given to ToneRender and, as a float, to
// "os_factor", so the order of the names must follow those values.
const char* const kFactors[] = { "2x", "4x", "8x" };
const char* const kModes[] = { "IIR", "linear phase" };

// Takes a power, not an amplitude: a ratio of 100 gives 20 dB. Zero gives minus infinity, so rmsDb
// adds a tiny floor before it calls this.
double db(double power)
{
    return 10.0 * std::log10(power);
}

// Mean power over the samples from `from` up to but not including `to`. The caller must keep `to`
// above `from` and within the buffer, as neither is checked; an empty range would divide zero by
// zero. The 1e-30 makes pure silence read -300 dB instead of minus infinity.
double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return db(sum / double(to - from) + 1e-30);
}

// Works on amplitude, hence the factor 20 where db() has 10. An empty or silent buffer reads -600
// dB because of the 1e-30.
double peakDb(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return 20.0 * std::log10(double(peak) + 1e-30);
}

// Prints four tables, one for each pair of drive and filter mode, and renders every cell afresh: 2
// x 2 x 3 x 4 = 48 tones. The tone's level isn't set here, so the -6 dBFS in the heading rests on
// ToneRender's default.
void printAliasing()
{
    // Slightly off round numbers, so that folded harmonics don't land on the tone itself. At 48
    // kHz the third harmonic of 12000 Hz, 36000, would fold back to exactly 12000; that of 12007
    // Hz, 36021, folds to 11979. The separator row below is written out for four tones and must
    // change with this list.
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
                // Each row takes several renders, so it is pushed out when complete; otherwise a
                // redirected output could stay empty for a long time.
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
    // The input is made anew with the output's length, so that both analyses cover the same number
    // of samples and the ratio of the two fundamentals is the gain alone.
    const auto x = vandrel::test::sineWave(hz, tone.peakDbfs, y.size());
    return db(vandrel::test::analyseTone(y.data(), y.size(), kRate, hz).fundamental
              / vandrel::test::analyseTone(x.data(), x.size(), kRate, hz).fundamental);
}

// Four tables: the small-signal response, harmonics and sag at two levels, the recovery of the
// sag, and the spring's returns. Each compares the three factors and leaves the filter mode at the
// test bench's own setting.
void printCharacter()
{
    constexpr double frequencies[]
        = { 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 10000, 12000, 15000, 18000 };
    std::printf("\n## Small-signal response, default knobs, -40 dBFS, dB\n\n| factor |");
    for (double hz : frequencies)
        std::printf(" %.0f |", hz);
    std::printf("\n|---|");
    // The separators are counted from the array, so a frequency can be added above without
    // touching the header.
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
            // Output and sag come from the same render, so the harmonics and the sag in a row
            // belong to the same sound.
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
        // There is one sag reading per render, so each delay needs a render of its own, with the
        // tone followed by that much silence: 0, 2400 or 9600 samples after the 24000 of the tone.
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
        // The burst starts after 50 ms of silence, at sample 2400, and the windows below are
        // counted from here.
        const std::size_t at = std::size_t(0.05 * kRate);
        // Must reach past the last window, which ends 1.5 s after the burst's start: 2400 + 72000
        // = 74400 samples, within the 76800 made here.
        auto input = std::vector<float>(std::size_t(1.6 * kRate), 0.0f);
        // 2 ms are 96 samples, two whole cycles of 1 kHz, so the burst ends near a zero crossing
        // instead of with a step that would add a click of its own.
        const auto burst = vandrel::test::sineWave(1000.0, -12.0, std::size_t(0.002 * kRate));
        std::copy(burst.begin(), burst.end(), input.begin() + std::ptrdiff_t(at));
        auto settings = vandrel::test::measuringSetUp();
        settings.push_back({ "os_factor", float(f) });
        settings.push_back({ "clean_reverb", 10.0f });
        const auto y = vandrel::test::renderThroughAmp(input, settings).output;
        // Takes seconds after the burst's start. rmsDb averages, so windows of different lengths
        // are compared by their mean level and not by their total energy.
        const auto window = [&](double from, double to)
        { return rmsDb(y, at + std::size_t(from * kRate), at + std::size_t(to * kRate)); };
        // The reference is the first 10 ms, not just the 2 ms burst: 96 of 480 samples carry the
        // input's burst, which puts the mean about 7 dB below the burst's own level. Another
        // length here would shift every column of the table.
        const double dry = window(0.0, 0.01);
        std::printf("| %s |", kFactors[f]);
        // The windows must stay in the order of the column headings above, which are written out
        // by hand.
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

/** A processor at one oversampling configuration (mode * 3 + factor index), prepared at
    48 kHz with its cabinets in place. */
void prepareAt(CleanAmpProcessor& processor, int config)
{
    // The settings go in before prepareToPlay, so that the processor starts in this configuration
    // instead of switching to it during the render. The wait then keeps the first blocks from
    // being played while cabinets are still loading. Config 4, for example, is mode 1 and factor
    // index 1: 4x linear phase.
    vandrel::test::applySettings(processor, vandrel::test::oversamplingSettings(config));
    processor.prepareToPlay(kRate, 256);
    processor.getIRLoader().waitUntilIdle(20000);
}

// Sets the same parameters as prepareAt but doesn't prepare again, so on a running processor it
// acts as a host's automation would and the transition can be heard.
void choose(CleanAmpProcessor& processor, int config)
{
    vandrel::test::applySettings(processor, vandrel::test::oversamplingSettings(config));
}

// Indexed by mode * 3 + factor index, the same number that prepareAt and choose take.
const char* const kConfigs[] = { "2x IIR", "4x IIR", "8x IIR", "2x linear", "4x linear", "8x linear" };

void printSwitching()
{
    // All 30 ordered pairs are measured before anything is printed, because the three tables show
    // different figures of the same renders. The diagonal is never measured; it stays at its
    // initial value and is printed as an empty cell.
    vandrel::test::TransitionFigures figures[6][6] {};
    for (int from = 0; from < 6; ++from)
        for (int to = 0; to < 6; ++to)
            if (from != to)
            {
                // A new processor for each pair, so that nothing left over from one switch, such
                // as a ringing tail, reaches the next measurement.
                CleanAmpProcessor processor;
                prepareAt(processor, from);
                // The tone is the test bench's default, given by the empty braces, so the 220 Hz
                // and -12 dBFS in the heading must agree with it. The switch itself is made in the
                // callback.
                const auto render
                    = vandrel::test::playHeldTone(processor, {}, [&] { choose(processor, to); });
                figures[from][to] = vandrel::test::measureTransition(render);
            }

    // Prints one table of the shared figures; `value` picks the figure to show from a pair's
    // measurement.
    const auto table = [&](const char* heading, auto value)
    {
        std::printf("\n%s\n\n| from \\ to |", heading);
        for (const char* name : kConfigs)
            std::printf(" %s |", name);
        std::printf("\n|---|---|---|---|---|---|---|\n");
        for (int from = 0; from < 6; ++from)
        {
            std::printf("| %s |", kConfigs[from]);
            for (int to = 0; to < 6; ++to)
                if (from == to)
                    std::printf(" |");
                else
                    std::printf(" %.2f |", value(figures[from][to]));
            std::printf("\n");
        }
    };
    std::printf("\n## Oversampling switched on a held 220 Hz tone at -12 dBFS, default knobs\n");
    table("Largest sample step in the 300 ms after the switch, over steady play's",
          [](const vandrel::test::TransitionFigures& f) { return f.stepRatio; });
    table("Loudest 5 ms above 6 kHz in the 300 ms after the switch, over steady play's, dB",
          [](const vandrel::test::TransitionFigures& f) { return f.burstDb; });
    table("Loudest 10 ms in the 300 ms after the switch, over the louder steady sound's, dB",
          [](const vandrel::test::TransitionFigures& f) { return f.overshootDb; });
    std::fflush(stdout);

    // The spring's tail across a switch: reverb 10, a 2 ms burst at 1 kHz, the switch 100 ms
    // later; the tail from 150 to 500 ms after the burst against the same without a switch.
    std::printf("\n## Spring tail across a switch 100 ms after a burst (reverb 10), dB against no switch\n\n"
                "| from 4x IIR to | 150-500 ms after the burst |\n|---|---|\n");
    // Level of the tail when a processor that starts at config 1, 4x IIR, is switched to `to`. A
    // negative `to` makes the callback do nothing and so gives the tail without a switch.
    const auto tail = [](int to)
    {
        CleanAmpProcessor processor;
        choose(processor, 1);
        return vandrel::test::springTailAcross(processor,
                                               [&]
                                               {
                                                   if (to >= 0)
                                                       choose(processor, to);
                                               });
    };
    // Measured once and subtracted from each switched tail. Both are in dB, so the difference is a
    // ratio: 0 means that the switch left the tail's level as it was. Config 1 is left out of the
    // rows because it is where the processor starts.
    const double unswitched = tail(-1);
    for (int to = 0; to < 6; ++to)
        if (to != 1)
            std::printf("| %s | %.2f |\n", kConfigs[to], tail(to) - unswitched);
    std::fflush(stdout);
}

/** `input` played through factory preset `from`, changed to `to` (by loading it, or by the
    A/B switch when `bySides`) at the first block from `changeFrom`; `to` < 0 plays `from` all
    through, without its tremolo when `noTremolo`. */
vandrel::test::HeldToneRender playPresetChange(const std::vector<amp_ui::PresetManager::Entry>& entries,
                                               int from, int to, bool bySides,
                                               const std::vector<float>& input, std::size_t changeFrom,
                                               bool noTremolo = false)
{
    CleanAmpProcessor processor;
    auto& presets = processor.getPresets();
    presets.load(entries[size_t(from)]);
    // Comes after the load, as the preset would otherwise set the tremolo again. It reaches only
    // `from`: a preset loaded later brings its own value.
    if (noTremolo)
        vandrel::test::applySettings(processor, { { "clean_trem_intensity", 0.0f } });
    // Prepares the other side ahead of the render: switch over, load `to` there and switch back.
    // The processor then plays `from`, and a single switchSide in the callback brings `to`. All of
    // this is done before prepareToPlay, so none of it is part of the measured sound.
    if (bySides && to >= 0)
    {
        presets.copyToOtherSide();
        presets.switchSide();
        presets.load(entries[size_t(to)]);
        presets.switchSide();
    }
    processor.prepareToPlay(kRate, 256);
    processor.getIRLoader().waitUntilIdle(20000);
    // With a negative `to` the change is put at the end of the input, where no block starts, so
    // the callback isn't run. It must not be, since `to` would then index the entries out of
    // range.
    return vandrel::test::playWithChange(processor, input, to < 0 ? input.size() : changeFrom, 256,
                                         [&]
                                         {
                                             if (bySides)
                                                 presets.switchSide();
                                             else
                                                 presets.load(entries[size_t(to)]);
                                             // The render runs offline, faster than a cabinet may
                                             // load. Waiting here ties the new cabinet to the
                                             // change itself, so the result doesn't depend on how
                                             // quickly the loader's work gets done.
                                             processor.getIRLoader().waitUntilIdle(20000);
                                         });
}

void printGlides()
{
    // Serves only to list the presets and never plays. The tables index `entries` up to `count`,
    // so the factory entries kept below must be at least as many as getNumFactoryPresets says.
    const CleanAmpProcessor names;
    const int count = names.getPresets().getNumFactoryPresets();
    std::vector<amp_ui::PresetManager::Entry> entries;
    for (const auto& entry : names.getPresets().getEntries())
        if (entry.kind == amp_ui::SavedState::PresetTag::Kind::factory)
            entries.push_back(entry);

    // Each table: for every ordered pair, the overshoot loaded and by the A/B switch.
    const auto table = [&](const char* title, const std::function<double(int, int, bool, double&)>& measure)
    {
        struct Worst
        {
            // Starts far below any real overshoot, so the first cell always replaces it and `pair`
            // gets filled even if every change is quieter than the steady sound.
            double overshootDb = -1e9, stepRatio = 0.0;
            std::string pair;
            int overOneDb = 0;
        };
        // Element 0 gathers the changes made by loading a preset, element 1 those made by the A/B
        // switch, matching `way` below.
        Worst worst[2];
        std::printf("\n## %s\n\n| from \\ to |", title);
        for (int to = 0; to < count; ++to)
            std::printf(" %d |", to);
        std::printf("\n|---|");
        for (int to = 0; to < count; ++to)
            std::printf("---|");
        std::printf("\n");
        for (int from = 0; from < count; ++from)
        {
            std::printf("| %d %s |", from, entries[size_t(from)].name.toRawUTF8());
            for (int to = 0; to < count; ++to)
            {
                if (from == to)
                {
                    std::printf(" |");
                    continue;
                }
                double cell[2] {};
                for (int way = 0; way < 2; ++way)
                {
                    auto& w = worst[way];
                    cell[way] = measure(from, to, way == 1, w.stepRatio);
                    w.overOneDb += cell[way] > 1.0 ? 1 : 0;
                    if (cell[way] > w.overshootDb)
                    {
                        w.overshootDb = cell[way];
                        w.pair = std::to_string(from) + " to " + std::to_string(to);
                    }
                }
                std::printf(" %.1f / %.1f |", cell[0], cell[1]);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        // The number of pairs leaves out the diagonal: five presets, for example, would give 5 x 4
        // = 20. It is printed once but holds for both ways of changing.
        std::printf(
            "\nEach cell: preset loaded / A/B switched. Worst: preset %.2f dB (%s), %d of %d over 1 dB; "
            "A/B %.2f dB (%s), %d over 1 dB",
            worst[0].overshootDb, worst[0].pair.c_str(), worst[0].overOneDb, count * (count - 1),
            worst[1].overshootDb, worst[1].pair.c_str(), worst[1].overOneDb);
        if (worst[0].stepRatio > 0.0)
            std::printf("; largest step %.2f x steady (loaded), %.2f x (A/B)", worst[0].stepRatio,
                        worst[1].stepRatio);
        std::printf("\n");
    };

    vandrel::test::HeldTone tone;
    tone.secondsAfter = 2.5; // what the spring tank holds renews itself over a second or two
    // Serves both as the length of the steady part and as the sample from which the change is
    // made, so the two can't drift apart.
    const auto before = static_cast<std::size_t>(tone.secondsBefore * kRate);
    const auto held = vandrel::test::sineWave(
        tone.hz, tone.peakDbfs, before + static_cast<std::size_t>(tone.secondsAfter * kRate), kRate);
    table("Preset and A/B changes on a held 220 Hz tone at -12 dBFS: loudest 10 ms in the 300 ms after, over "
          "the "
          "louder steady sound's, dB",
          [&](int from, int to, bool bySides, double& largestStep)
          {
              const auto f = vandrel::test::measureTransition(
                  playPresetChange(entries, from, to, bySides, held, before));
              largestStep = std::max(largestStep, f.stepRatio);
              return f.overshootDb;
          });

    // The DI: a chord strummed at 0 s and every 2 s, single notes from 1 s. The change comes as
    // the chord is struck, while it rings and as the notes start; the worst of the three.
    const auto di = vandrel::test::guitarDi(4.0, -18.0);
    // Each preset played through the whole DI without a change, rendered once and used as the
    // reference for every pair it is in. The tremolo is off here because its swing would move the
    // reference level from one 10 ms window to the next; the renders with a change keep theirs.
    std::vector<std::vector<float>> alone;
    for (int p = 0; p < count; ++p)
        alone.push_back(playPresetChange(entries, p, -1, false, di, 0, true).output);
    table("Preset and A/B changes on the guitar DI (-18 dBFS RMS), made at 2.0, 2.5 and 3.0 s: each 10 ms of "
          "the 300 "
          "ms after, over the louder of the two sounds played alone (without their tremolo), dB, the worst",
          [&](int from, int to, bool bySides, double&)
          {
              double worst = -1e9;
              // The last change comes at 3.0 s of the 4 s DI, which leaves room for the 300 ms
              // that are measured after it. Each time needs its own render, so a cell costs three
              // for each way of changing.
              for (const double seconds : { 2.0, 2.5, 3.0 })
                  worst = std::max(worst,
                                   vandrel::test::overshootAgainstBothDb(
                                       playPresetChange(entries, from, to, bySides, di,
                                                        static_cast<std::size_t>(seconds * kRate)),
                                       alone[size_t(from)], alone[size_t(to)], kRate));
              return worst;
          });
}

/** Gain at hz of a -40 dBFS tone, measuring set-up (cabinet bypassed, post LPF at its
    maximum), dB. */
double responseDb(double hz, int factorIndex, int modeIndex)
{
    ToneRender tone;
    tone.hz = hz;
    tone.peakDbfs = -40.0;
    tone.factorIndex = factorIndex;
    tone.modeIndex = modeIndex;
    const auto y = vandrel::test::renderTone(tone).output;
    const auto x = vandrel::test::sineWave(hz, tone.peakDbfs, y.size());
    return db(vandrel::test::analyseTone(y.data(), y.size(), kRate, hz).fundamental
              / vandrel::test::analyseTone(x.data(), x.size(), kRate, hz).fundamental);
}

// Shows how far 2x and 4x stray from 8x in the same filter mode. Since the 8x response is
// subtracted, whatever the amp does alike at all factors cancels out and only the effect of the
// factor remains.
void printTreble()
{
    // Off exact multiples of the analysis bin, about a sixth of an octave apart from 20 Hz to 16 kHz.
    std::vector<double> grid;
    // 61 points, each 800^(1/60), or about 1.118, times the one before: from 20.37 Hz at step 0 to
    // 16000.37 Hz at step 60.
    for (int step = 0; step <= 60; ++step)
        grid.push_back(20.0 * std::pow(800.0, step / 60.0) + 0.37);
    // Kept as round numbers for the header; the 0.37 Hz offset is added only when a tone is
    // rendered, for the reference and the compared factor alike.
    const double shown[] = { 20, 50, 100, 500, 1000, 2000, 5000, 8000, 10000, 12000, 14000, 16000 };
    std::printf("\n## Small-signal response against 8x, cabinet bypassed, post LPF 18 kHz, -40 dBFS, dB\n\n"
                "| mode, factor |");
    for (double hz : shown)
        std::printf(" %.0f |", hz);
    std::printf(" largest 20 Hz-16 kHz |\n|---|");
    // Runs one past the shown frequencies, to give the last column, the largest deviation, its
    // separator.
    for (std::size_t i = 0; i <= std::size(shown); ++i)
        std::printf("---|");
    std::printf("\n");
    for (int mode = 0; mode < 2; ++mode)
    {
        // Index 2 is 8x. Its response is taken once per mode, on the grid and at the shown
        // frequencies, and reused for both rows.
        std::vector<double> reference;
        for (double hz : grid)
            reference.push_back(responseDb(hz, 2, mode));
        std::vector<double> shownReference;
        for (double hz : shown)
            shownReference.push_back(responseDb(hz + 0.37, 2, mode));
        for (int f = 0; f < 2; ++f)
        {
            std::printf("| %s, %s |", kModes[mode], kFactors[f]);
            for (std::size_t i = 0; i < std::size(shown); ++i)
                std::printf(" %.2f |", responseDb(shown[i] + 0.37, f, mode) - shownReference[i]);
            double largest = 0.0;
            for (std::size_t i = 0; i < grid.size(); ++i)
            {
                const double d = responseDb(grid[i], f, mode) - reference[i];
                // Compares magnitudes but keeps the sign, so the table tells a loss from a boost:
                // -0.8 replaces 0.5 and is printed as -0.80.
                largest = std::abs(d) > std::abs(largest) ? d : largest;
            }
            std::printf(" %.2f |\n", largest);
            std::fflush(stdout);
        }
    }
}

/** Slot A of a processor given a cabinet file, at its recorded level or matched. */
void loadCabinetFile(CleanAmpProcessor& processor, const juce::File& file, bool matched)
{
    processor.getIRLoader().loadFile(amp_dsp::DualIRLoader::Slot::A, file, matched);
}

void printCabinets()
{
    const auto di = vandrel::test::guitarDi(4.0, -18.0);
    // createTempFile only picks an unused name in the system's temporary folder, so the directory
    // has to be made before WAVs can be written into it. It is deleted with its contents at the
    // end of this function.
    const auto folder = juce::File::createTempFile("vandrel-sound-report");
    folder.createDirectory();
    struct File
    {
        const char* name;
        vandrel::test::SyntheticCabinet cabinet;
        double rate;
    };
    auto quiet = vandrel::test::SyntheticCabinet {};
    // Peaks 24 dB below the other two files, so the recorded and matched rows show how much of a
    // file's own level reaches the output.
    quiet.peakDbfs = -24.0;
    const File files[] = { { "bright, 0 dBFS, 44.1 kHz", vandrel::test::SyntheticCabinet::bright(), 44100.0 },
                           { "dark, 0 dBFS, 96 kHz", vandrel::test::SyntheticCabinet::dark(), 96000.0 },
                           { "middle, -24 dBFS, 48 kHz", quiet, 48000.0 } };

    std::printf("\n## Cabinet files: a guitar DI at -18 dBFS RMS, default knobs\n\n"
                "| cabinet | level | LUFS | peak dBFS |\n|---|---|---|---|\n");
    // Completes a row that the caller has begun: the name and level cells must already be printed,
    // and the newline comes from here.
    const auto play = [&](CleanAmpProcessor& processor)
    {
        const auto out = vandrel::test::renderThroughProcessor(processor, di).output;
        std::printf(" %.1f | %.1f |\n", vandrel::test::integratedLoudness(out.data(), out.size(), kRate),
                    peakDb(out));
    };
    // The level cell stays empty, since the choice between recorded and matched is made only when
    // a file is loaded.
    for (int stock = 0; stock < 3; ++stock)
    {
        CleanAmpProcessor processor;
        processor.getIRLoader().selectStock(amp_dsp::DualIRLoader::Slot::A, stock);
        std::printf("| stock %d | |", stock);
        play(processor);
    }
    for (const auto& file : files)
    {
        // The file is named by the text before the first comma, "bright, 0 dBFS, 44.1 kHz"
        // becoming bright.wav, so that part must differ between the entries or one would overwrite
        // another.
        const auto wav
            = folder.getChildFile(juce::String(file.name).upToFirstOccurrenceOf(",", false, false) + ".wav");
        vandrel::test::writeMonoWav(wav, vandrel::test::syntheticCabinetIR(file.cabinet, file.rate),
                                    file.rate);
        // Both rows use the same WAV, each in a new processor, so they differ only in the
        // matching.
        for (const bool matched : { false, true })
        {
            CleanAmpProcessor processor;
            loadCabinetFile(processor, wav, matched);
            std::printf("| %s | %s |", file.name, matched ? "matched" : "recorded");
            play(processor);
        }
        std::fflush(stdout);
    }
    folder.deleteRecursively();
}

// The heading gives the DI's own loudness and peak, so the rows can be read as the change the amp
// makes to its input.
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
            // Adds the input gain to the four knobs at 10, so the second group of rows has the
            // preamp driven as hard as these settings go.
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
    // Must be created before any processor and outlive them all, since JUCE's message thread
    // machinery has to be running while they exist.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Without arguments every section is wanted. Otherwise a section runs if its name is among
    // them, in the fixed order below and once even when named twice; a name that matches no
    // section has no effect.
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
    if (wanted("switching"))
        printSwitching();
    if (wanted("glides"))
        printGlides();
    if (wanted("treble"))
        printTreble();
    if (wanted("cabinets"))
        printCabinets();
    return 0;
}
