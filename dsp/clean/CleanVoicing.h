#pragma once

#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"

#include <array>

/** The clean amp's voicing: every component value and control law of this amp, in units, in
    one place. The circuits in dsp/wdf are generic; CleanAmpEngine and SpringTank give them
    these values, so that a value of the amp is changed here and nowhere else. */
namespace amp_dsp::CleanVoicing
{
/** The valves' supply factor, 1 at nominal, stays within these: the tremolo's pull on V2's
    supply, and the rectifier's sag on the power stage's (which never rises above 1). */
inline constexpr double lowestSupply = 0.55;
inline constexpr double highestSupply = 1.15;

/** Both preamp triodes' grid-conduction diode. */
inline constexpr double gridDiodeSaturationAmps = 1.0e-9;
inline constexpr double gridDiodeThermalVolts = 0.11;

/** V1: the guitar in, the tone stack out. */
inline constexpr wdf::TriodeStageParams v1Triode = []
{
    wdf::TriodeStageParams p;
    p.inputResistance = 68000.0; // ohms
    p.couplingCap = 47.0e-9; // farads
    p.gridLeak = 1.0e6; // ohms
    p.gridCap = 110.0e-12; // farads
    p.outputHpfHz = 16.0;
    p.inputGain = 2.6; // volts per unit of input
    p.positiveScale = 1.35;
    p.negativeScale = 1.6;
    p.bias = 0.1; // volts
    p.drive = 0.95;
    p.boostHpfHz = 110.0;
    p.boostMix = 0.22;
    p.gridDiodeSaturationCurrent = gridDiodeSaturationAmps;
    p.gridDiodeThermalVoltage = gridDiodeThermalVolts;
    p.lowestSupply = lowestSupply;
    p.highestSupply = highestSupply;
    return p;
}();

/** V2: after the volume and the bright mix, before the reverb and the power stage. */
inline constexpr wdf::TriodeStageParams v2Triode = []
{
    wdf::TriodeStageParams p;
    p.inputResistance = 100000.0; // ohms
    p.couplingCap = 22.0e-9; // farads
    p.gridLeak = 470000.0; // ohms
    p.gridCap = 130.0e-12; // farads
    p.outputHpfHz = 18.0;
    p.inputGain = 1.65; // volts per unit of input
    p.positiveScale = 1.25;
    p.negativeScale = 1.5;
    p.bias = 0.12; // volts
    p.drive = 1.0;
    p.boostHpfHz = 120.0;
    p.boostMix = 0.18;
    p.gridDiodeSaturationCurrent = gridDiodeSaturationAmps;
    p.gridDiodeThermalVoltage = gridDiodeThermalVolts;
    p.lowestSupply = lowestSupply;
    p.highestSupply = highestSupply;
    return p;
}();

/** The passive stack between V1 and the volume: treble and bass pots, a fixed mid resistor. */
inline constexpr wdf::ToneStackParams toneStack = []
{
    wdf::ToneStackParams p;
    p.sourceResistance = 38000.0; // ohms: V1's plate
    p.slopeResistance = 100000.0; // ohms
    p.treblePot = 250000.0; // ohms
    p.bassPot = 250000.0; // ohms
    p.midResistance = 6800.0; // ohms
    p.loadResistance = 1.0e6; // ohms
    p.trebleCap = 250.0e-12; // farads
    p.bassCap = 100.0e-9; // farads
    p.midCap = 47.0e-9; // farads
    p.outputGain = 2.8;
    p.bassTaperDecades = 1.45;
    return p;
}();

/** The mid control's position: the stack has no mid pot. */
inline constexpr double fixedMid = 0.5;

/** The push-pull output section and its valve-rectified supply. */
inline constexpr wdf::PowerStageParams powerStage = []
{
    wdf::PowerStageParams p;
    p.inputDrive = 1.15;
    p.headroom = 1.25; // volts at full supply
    p.shapeAmount = 0.035;
    p.feedbackAmount = 0.6;
    p.sagDepth = 0.32;
    p.sagAttackMs = 12.0;
    p.sagReleaseMs = 125.0;
    p.lowPassHz = 9800.0; // the transformer's band
    p.highPassHz = 45.0;
    p.presenceHpfHz = 2600.0;
    p.outputGain = 0.95;
    p.presence = 0.25;
    p.sourceResistance = 12000.0; // ohms
    p.couplingCap = 47.0e-9; // farads
    p.loadResistance = 100000.0; // ohms
    p.diodeSaturationCurrent = 2.5e-8; // amperes
    p.diodeThermalVoltage = 0.27; // volts
    p.outputHighPassHz = 12.0;
    p.lowestSupply = lowestSupply;
    return p;
}();

/** The bright path: a high-pass across the volume control, mixed in 0.3 (1 - volume)^2, so
    that it brightens most at low volume. */
namespace Bright
{
inline constexpr double cornerHz = 2200.0;
inline constexpr double ohms = 100.0e3;
inline constexpr double level = 0.3;
} // namespace Bright

/** The volume control's gain, 0.1 + 4.8 (10^(1.55 v) - 1) / (10^1.55 - 1) for a position v
    from 0 to 1: 0.1 at 0, 0.541 at 0.4, 4.9 at 1. */
namespace Volume
{
inline constexpr double lowestGain = 0.1;
inline constexpr double gainSpan = 4.8;
inline constexpr double taperDecades = 1.55;
} // namespace Volume

/** The reverb's share of the mix, 0.85 r^2; below 1e-5 the tank is frozen, not cleared. */
namespace Reverb
{
inline constexpr double level = 0.85;
inline constexpr double freezeBelow = 1.0e-5;
} // namespace Reverb

/** The optical tremolo: an LFO of 1 + 10.5 s^2 Hz (s the speed, 0 to 1) shaped
    ((1 - cos) / 2)^1.35 drives a cell rising with 10 ms and falling with 34 ms; its depth is
    0.82 on the level and 0.14 on V2's supply, times the intensity. */
namespace Tremolo
{
inline constexpr double lowestHz = 1.0;
inline constexpr double speedSpanHz = 10.5;
inline constexpr double shapeExponent = 1.35;
inline constexpr double cellAttackSeconds = 0.01;
inline constexpr double cellReleaseSeconds = 0.034;
inline constexpr double levelDepth = 0.82;
inline constexpr double supplyDepth = 0.14;
} // namespace Tremolo

/** After the power stage: the engine's output coupling high-pass and the output calibration.
    The coupling follows the power stage's own 12 Hz high-pass (powerStage.outputHighPassHz),
    both first-order: together they take 0.49 dB off at 50 Hz and 0.12 dB at 100 Hz, where
    one alone would take half that. */
namespace Output
{
inline constexpr double highPassHz = 12.0;
inline constexpr double highPassOhms = 100.0e3;

/** A fixed trim, dB, below the user's output level. Measured with a guitar DI at -18 dBFS RMS
    (-18 LUFS): at the default knobs it comes out at -20 LUFS through the default cabinet
    (-19 to -20 through the others), and with volume, treble, bass and reverb at 10 and +24 dB
    of input gain its peaks stay at -0.5 dBFS or below through every stock cabinet. Without
    it the defaults came out 8 LU louder than the DI, peaking at +5 dBFS, and the top settings
    at +9.5 dBFS. */
inline constexpr double trimDb = -10.0;
} // namespace Output

/** The six controls, in the engine's index order (volume, treble, bass, reverb, tremolo
    speed, tremolo intensity): the knobs as the panel marks them, from 0 to knobMaximum, where
    each starts (the parameters' defaults), and how long each glides to a new setting,
    seconds. The engine takes them on a 0 to 1 scale. */
namespace Controls
{
inline constexpr float knobMaximum = 10.0f;
inline constexpr float knobToEngineScale = 1.0f / knobMaximum;
inline constexpr std::array<float, 6> knobStart { 4.2f, 5.8f, 5.0f, 2.5f, 4.5f, 0.0f };
inline constexpr std::array<double, 6> rampSeconds { 0.015, 0.020, 0.020, 0.020, 0.025, 0.020 };
/** Where the engine's controls start: the knobs' starting points scaled as the processor
    sends them, so that an engine used on its own starts exactly where the processor does. */
inline constexpr std::array<float, 6> initial {
    knobStart[0] * knobToEngineScale, knobStart[1] * knobToEngineScale, knobStart[2] * knobToEngineScale,
    knobStart[3] * knobToEngineScale, knobStart[4] * knobToEngineScale, knobStart[5] * knobToEngineScale,
};
} // namespace Controls

/** The spring pan: three lines of 29.7, 37.1 and 43.9 ms decaying 60 dB in 2.35 s, driven by
    a band-limited tanh (1.15 u) x 0.85 smeared by six all-passes, injected with alternating
    signs and mixed back (tap0 - 0.85 tap1 + 0.75 tap2) x 0.55. */
namespace Spring
{
inline constexpr std::array<double, 3> delaySeconds { 0.0297, 0.0371, 0.0439 };
inline constexpr double decaySeconds = 2.35;
inline constexpr std::array<double, 6> allPassCornersHz { 2100.0, 2350.0, 2550.0, 2720.0, 2900.0, 3150.0 };
inline constexpr double highestAllPassShareOfRate = 0.42;
inline constexpr double driveGain = 1.15;
inline constexpr double driveLevel = 0.85;
inline constexpr double injection = 0.58;
inline constexpr double secondTapLevel = 0.85;
inline constexpr double thirdTapLevel = 0.75;
inline constexpr double returnLevel = 0.55;
inline constexpr double inputHighPassHz = 220.0;
inline constexpr double inputLowPassHz = 3600.0;
inline constexpr double outputHighPassHz = 45.0;
inline constexpr double firstLineLowPassHz = 3100.0; // each further line 250 Hz lower
inline constexpr double lineLowPassStepHz = 250.0;
inline constexpr double highPassOhms = 100.0e3;
inline constexpr double lowPassOhms = 10.0e3;
} // namespace Spring
} // namespace amp_dsp::CleanVoicing
