#include "app/BrindleStandaloneApp.h"

#include "io/StrictUtf8.h"

#include <cstdio>
#include <cstring>
#include <vector>

// The Standalone target's entry point: JUCE's wrapper runs this application instead of its own.
START_JUCE_APPLICATION(amp_ui::BrindleStandaloneApp)

// JUCE turns each argument into a string from its bare bytes, which an overlong UTF-8 form
// makes write past the string's buffer. The program takes no arguments of its own: one that
// is not UTF-8 text is left out, with a word.
int main(int argc, char* argv[])
{
    std::vector<const char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        if (amp_io::isStrictUtf8(argv[i], std::strlen(argv[i])))
            arguments.push_back(argv[i]);
        else if (i == 0)
            arguments.push_back("vandrel-clean");
        else
            std::fprintf(stderr, "Vandrel Clean: ignoring argument %d: not valid UTF-8 text\n", i);
    }
    static std::vector<const char*> kept; // JUCE keeps the pointers for the process's life
    kept = arguments;
    kept.push_back(nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(static_cast<int>(kept.size()) - 1, kept.data());
}
