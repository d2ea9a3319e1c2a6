#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test binary runs with JUCE initialised and the main thread as the message
// thread, as in a host. No display is needed. The user's settings folder is one of the
// run's own, so that no test reads or writes the real one (user presets live there).
int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto settings = juce::File::createTempFile("vandrel-settings");
    settings.createDirectory();
    ::setenv("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    settings.deleteRecursively();
    return result;
}
