#pragma once

#include <string>
#include <vector>

namespace vandrel::test
{
enum class ExpectedKind
{
    Float,
    Choice,
    Toggle
};

/** A parameter as hosts must see it. Choices and toggles list their items (index 0 first);
    their range is the item index and their step 1. */
struct ExpectedParameter
{
    std::string id;
    std::string name;
    ExpectedKind kind;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    std::string unit;
    std::vector<std::string> items;
};

/** The nineteen parameters in the order hosts list them: the one golden list of the
    parameter, host and README tests. Written out here, not taken from the processor's
    tables, so that a renamed, reordered or re-ranged parameter fails them: saved projects
    and automation refer to these. */
inline const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<std::string> stockCabinets { "1x12 Open Ceramic", "1x12 Open Alnico",
                                                          "4x12 Closed Heavy" };
    static const std::vector<std::string> toggle { "Off", "On" };

    using K = ExpectedKind;
    static const std::vector<ExpectedParameter> parameters {
        { "clean_volume", "Volume", K::Float, 0.0f, 10.0f, 0.05f, 4.2f, "", {} },
        { "clean_treble", "Treble", K::Float, 0.0f, 10.0f, 0.05f, 5.8f, "", {} },
        { "clean_bass", "Bass", K::Float, 0.0f, 10.0f, 0.05f, 5.0f, "", {} },
        { "clean_reverb", "Reverb", K::Float, 0.0f, 10.0f, 0.05f, 2.5f, "", {} },
        { "clean_trem_speed", "Trem Speed", K::Float, 0.0f, 10.0f, 0.05f, 4.5f, "", {} },
        { "clean_trem_intensity", "Trem Intensity", K::Float, 0.0f, 10.0f, 0.05f, 0.0f, "", {} },
        { "input_gain", "Input Gain", K::Float, -24.0f, 24.0f, 0.1f, 0.0f, "dB", {} },
        { "gate_threshold", "Noise Gate", K::Float, -80.0f, -20.0f, 0.5f, -80.0f, "dB", {} },
        { "os_factor", "Oversampling", K::Choice, 0.0f, 2.0f, 1.0f, 1.0f, "", { "2x", "4x", "8x" } },
        { "os_mode",
          "AA Filter",
          K::Choice,
          0.0f,
          1.0f,
          1.0f,
          0.0f,
          "",
          { "IIR (Min-Phase)", "Linear Phase" } },
        { "cab_bypass", "Cab Bypass", K::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, "", toggle },
        { "ir_blend", "IR Blend", K::Float, 0.0f, 1.0f, 0.001f, 0.0f, "", {} },
        { "ir_phase_invert", "IR B Phase Invert", K::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, "", toggle },
        { "ir_a_stock", "IR A Stock Cab", K::Choice, 0.0f, 2.0f, 1.0f, 0.0f, "", stockCabinets },
        { "ir_b_stock", "IR B Stock Cab", K::Choice, 0.0f, 2.0f, 1.0f, 1.0f, "", stockCabinets },
        { "post_hpf", "Post HPF", K::Float, 40.0f, 200.0f, 0.5f, 80.0f, "Hz", {} },
        { "post_lpf", "Post LPF", K::Float, 3000.0f, 18000.0f, 10.0f, 12000.0f, "Hz", {} },
        { "output_level", "Output", K::Float, -24.0f, 24.0f, 0.1f, 0.0f, "dB", {} },
        { "bypass", "Bypass", K::Toggle, 0.0f, 1.0f, 1.0f, 0.0f, "", toggle },
    };
    return parameters;
}
} // namespace vandrel::test
