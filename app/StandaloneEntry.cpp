#include "app/BrindleStandaloneApp.h"

// The Standalone target's entry point: JUCE's wrapper runs this application instead of its own.
START_JUCE_APPLICATION(amp_ui::BrindleStandaloneApp)
