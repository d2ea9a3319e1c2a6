#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Environment variables, which come from outside like any other text. */
namespace amp_io
{
/** The variable's value when it is set and strict UTF-8 (nothing otherwise). */
std::optional<juce::String> environmentText(const char* name);

/** The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
    .config in the home folder ($HOME, else the user's entry in the password database).
    Never read through JUCE's "~", which converts $HOME from its bare bytes. An invalid
    File when none of them is usable. */
juce::File userConfigFolder();

/** For a program's entry, before JUCE starts: removes the variables through which JUCE
    itself reads paths without checking them (HOME, TMPDIR, XDG_*) when their value is not
    strict UTF-8, and returns their names, so that the program can say so. JUCE then falls
    back to its defaults (the password database, /tmp). */
juce::StringArray dropMalformedPathVariables();
} // namespace amp_io
