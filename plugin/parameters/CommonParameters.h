#pragma once

#include "dsp/cabinet/StockCabinetNames.h"
#include "dsp/chain/ChainLimits.h"
#include "plugin/parameters/ParameterDefinition.h"
#include "plugin/parameters/ParameterIDs.h"

#include <array>

/** The twelve parameters every amplifier built on AmpPluginProcessorBase shares, in the
    order hosts list them after the amp's own: the one place their ranges, steps and
    defaults are written: the ranges and defaults of those that feed the chain's stages are
    the stages' own limits (ChainLimits), the rest of what hosts see is written here. The
    layout and the per-block reads take them from here. */
namespace amp_ui::CommonParameters
{
namespace ids = ParameterIDs;
namespace limits = amp_dsp::ChainLimits;

inline constexpr std::array<const char*, 3> kOversamplingFactorItems { "2x", "4x", "8x" };
inline constexpr std::array<const char*, 2> kOversamplingModeItems { "IIR (Min-Phase)", "Linear Phase" };
static_assert(kOversamplingFactorItems.size() == limits::numOversamplingFactors, "one item per factor");
static_assert(kOversamplingModeItems.size() == limits::numOversamplingModes, "one item per mode");

/** A float parameter over one of the stages' ranges, starting where the stage does. */
constexpr ParameterDefinition rangeParameter(const char* id, const char* name, const limits::Range& range,
                                             float step, float centre, const char* unit)
{
    return {
        id, name, ParameterKind::Float, range.minimum, range.maximum, step, centre, range.initial, unit
    };
}

inline constexpr ParameterDefinition inputGain
    = rangeParameter(ids::inputGain, "Input Gain", limits::inputGainDb, 0.1f, 0.0f, "dB");
/** At -79.5 dB and below the gate is off (ChainLimits::gateOffAtOrBelowDb), so the default
    switches it off. */
inline constexpr ParameterDefinition gateThreshold
    = rangeParameter(ids::gateThreshold, "Noise Gate", limits::gateThresholdDb, 0.5f, 0.0f, "dB");
/** Index 0, 1, 2: the engine runs at 2, 4 or 8 times the rate. */
inline constexpr ParameterDefinition osFactor {
    ids::osFactor,
    "Oversampling",
    ParameterKind::Choice,
    0.0f,
    static_cast<float>(kOversamplingFactorItems.size() - 1),
    1.0f,
    0.0f,
    static_cast<float>(limits::initialFactorIndex),
    "",
    kOversamplingFactorItems.data(),
    static_cast<int>(kOversamplingFactorItems.size()),
};
/** Index 0: polyphase IIR half-band filters; 1: linear-phase FIR equiripple ones. */
inline constexpr ParameterDefinition osMode {
    ids::osMode,
    "AA Filter",
    ParameterKind::Choice,
    0.0f,
    static_cast<float>(kOversamplingModeItems.size() - 1),
    1.0f,
    0.0f,
    static_cast<float>(limits::initialModeIndex),
    "",
    kOversamplingModeItems.data(),
    static_cast<int>(kOversamplingModeItems.size()),
};
inline constexpr ParameterDefinition cabBypass {
    ids::cabBypass, "Cab Bypass", ParameterKind::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "",
};
/** 0 plays slot A only, 1 slot B only. */
inline constexpr ParameterDefinition irBlend {
    ids::irBlend, "IR Blend", ParameterKind::Float, 0.0f, 1.0f, 0.001f, 0.0f, 0.0f, "",
};
/** Slot B's signal inverted when on. */
inline constexpr ParameterDefinition irPhaseInvert {
    ids::irPhaseInvert, "IR B Phase Invert", ParameterKind::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "",
};
/** A choice of one of the loader's stock cabinets, whose names are the items. */
constexpr ParameterDefinition stockCabinetChoice(const char* id, const char* name, int defaultIndex)
{
    return { id,
             name,
             ParameterKind::Choice,
             0.0f,
             static_cast<float>(amp_dsp::kNumStockCabinets - 1),
             1.0f,
             0.0f,
             static_cast<float>(defaultIndex),
             "",
             amp_dsp::kStockCabinetNames.data(),
             amp_dsp::kNumStockCabinets };
}

inline constexpr ParameterDefinition irAStock
    = stockCabinetChoice(ids::irAStock, "IR A Stock Cab", limits::initialStockCabinetA);
inline constexpr ParameterDefinition irBStock
    = stockCabinetChoice(ids::irBStock, "IR B Stock Cab", limits::initialStockCabinetB);
inline constexpr ParameterDefinition postHpf
    = rangeParameter(ids::postHpf, "Post HPF", limits::postHighPassHz, 0.5f, 90.0f, "Hz");
inline constexpr ParameterDefinition postLpf
    = rangeParameter(ids::postLpf, "Post LPF", limits::postLowPassHz, 10.0f, 8000.0f, "Hz");
inline constexpr ParameterDefinition outputLevel
    = rangeParameter(ids::outputLevel, "Output", limits::outputLevelDb, 0.1f, 0.0f, "dB");

/** Bypassed, the output is the dry input, as late as the amp's would be. Not one of the
    twelve the stages read: the processor reads it itself, and hosts list it after every
    other parameter. */
inline constexpr ParameterDefinition bypass {
    ids::bypass, "Bypass", ParameterKind::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "",
};

/** All twelve, in host order. */
inline constexpr std::array<const ParameterDefinition*, 12> kAll {
    &inputGain,     &gateThreshold, &osFactor, &osMode,  &cabBypass, &irBlend,
    &irPhaseInvert, &irAStock,      &irBStock, &postHpf, &postLpf,   &outputLevel,
};
} // namespace amp_ui::CommonParameters
