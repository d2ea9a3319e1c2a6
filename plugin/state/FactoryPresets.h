#pragma once

#include <utility>
#include <vector>

namespace amp_ui
{
/** A sound built into the program: a name and the parameter values that differ from the
    defaults (in each parameter's own units). Factory presets use the stock cabinets only,
    and hosts see them as the processor's programs, in table order. */
struct FactoryPreset
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
};
} // namespace amp_ui
