#pragma once

#include <juce_core/juce_core.h>

namespace amp_dsp
{
/** Where an impulse response comes from: a WAV file (by its full path) or a stock cabinet
    (by its index). */
struct IRSource
{
    bool isFile = false;
    int stockIndex = 0;
    juce::String path;
};
} // namespace amp_dsp
