#pragma once

#include <algorithm>
#include <memory>

namespace juce
{
class RangedAudioParameter;
}

namespace amp_ui
{
enum class ParameterKind
{
    Float,
    Choice,
    Toggle
};

/** Everything the program knows about one parameter: what hosts see, the range every read
    clamps to and the value a fresh processor starts with. Text is JUCE's default for each
    kind (a float with as many decimals as its step needs, then its unit; a choice's item;
    a toggle's on or off). */
struct ParameterDefinition
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float step;
    /** A skewed float's value at the control's middle position; 0 for a linear one. */
    float centre;
    /** In the parameter's own units: a choice's index, 0 or 1 for a toggle. */
    float defaultValue;
    const char* unit;
    /** A choice's items, in index order. */
    const char* const* items = nullptr;
    int numItems = 0;

    constexpr float clamp(float value) const noexcept { return std::clamp(value, minimum, maximum); }
    constexpr int defaultIndex() const noexcept { return static_cast<int>(defaultValue); }
};

/** Builds the parameter the definition describes, with version hint 1, for a layout. */
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterDefinition& definition);

/** The skew that puts the control's middle position at centre, computed in single
    precision as hosts and the editor see it. */
float skewForCentre(float minimum, float maximum, float centre);
} // namespace amp_ui
