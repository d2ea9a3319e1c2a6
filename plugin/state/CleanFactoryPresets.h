#pragma once

#include "plugin/state/FactoryPresets.h"

#include <vector>

namespace amp_ui
{
/** The clean amplifier's factory presets, which hosts see as its programs: "Vandrel Default"
    (the defaults) first. */
const std::vector<FactoryPreset>& cleanFactoryPresets();
} // namespace amp_ui
