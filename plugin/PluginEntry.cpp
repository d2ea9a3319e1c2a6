#include "plugin/CleanAmpProcessor.h"

// The one function every JUCE plug-in wrapper calls to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CleanAmpProcessor();
}
