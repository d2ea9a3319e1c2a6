#pragma once

#include <string>
#include <vector>

namespace vandrel::test
{
/** A parameter as hosts must see it. Choices and toggles list their items (index 0 first);
    their range is the item index. */
struct ExpectedParameter
{
    std::string id;
    std::string name;
    float minimum;
    float maximum;
    float defaultValue;
    std::string unit;
    std::vector<std::string> items;
};

/** The eighteen parameters in the order hosts list them. Written out here, not taken from
    the processor, so that a renamed, reordered or re-ranged parameter fails the host tests:
    saved projects and automation refer to these. */
inline const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<std::string> stockCabinets { "1x12 Open Ceramic", "1x12 Open Alnico",
                                                          "4x12 Closed Heavy" };
    static const std::vector<std::string> toggle { "Off", "On" };

    static const std::vector<ExpectedParameter> parameters {
        { "clean_volume", "Volume", 0.0f, 10.0f, 4.2f, "", {} },
        { "clean_treble", "Treble", 0.0f, 10.0f, 5.8f, "", {} },
        { "clean_bass", "Bass", 0.0f, 10.0f, 5.0f, "", {} },
        { "clean_reverb", "Reverb", 0.0f, 10.0f, 2.5f, "", {} },
        { "clean_trem_speed", "Trem Speed", 0.0f, 10.0f, 4.5f, "", {} },
        { "clean_trem_intensity", "Trem Intensity", 0.0f, 10.0f, 0.0f, "", {} },
        { "input_gain", "Input Gain", -24.0f, 24.0f, 0.0f, "dB", {} },
        { "gate_threshold", "Noise Gate", -80.0f, -20.0f, -80.0f, "dB", {} },
        { "os_factor", "Oversampling", 0.0f, 2.0f, 1.0f, "", { "2x", "4x", "8x" } },
        { "os_mode", "AA Filter", 0.0f, 1.0f, 0.0f, "", { "IIR (Min-Phase)", "Linear Phase" } },
        { "cab_bypass", "Cab Bypass", 0.0f, 1.0f, 0.0f, "", toggle },
        { "ir_blend", "IR Blend", 0.0f, 1.0f, 0.0f, "", {} },
        { "ir_phase_invert", "IR B Phase Invert", 0.0f, 1.0f, 0.0f, "", toggle },
        { "ir_a_stock", "IR A Stock Cab", 0.0f, 2.0f, 0.0f, "", stockCabinets },
        { "ir_b_stock", "IR B Stock Cab", 0.0f, 2.0f, 1.0f, "", stockCabinets },
        { "post_hpf", "Post HPF", 40.0f, 200.0f, 80.0f, "Hz", {} },
        { "post_lpf", "Post LPF", 3000.0f, 18000.0f, 12000.0f, "Hz", {} },
        { "output_level", "Output", -24.0f, 24.0f, 0.0f, "dB", {} },
    };
    return parameters;
}
} // namespace vandrel::test
