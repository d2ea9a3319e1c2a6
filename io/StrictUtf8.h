#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

/** Text from outside (files, states, the environment, command lines) into juce::String.

    JUCE's own check, CharPointer_UTF8::isValidString, takes overlong forms ("C1 BF" for
    U+007F), surrogates and cut-off sequences, and String's constructors from a bare
    pointer size their buffer by the decoded characters but copy the raw bytes: an
    overlong sequence writes past the allocation. So outside bytes are checked here against
    UTF-8 as the standard defines it, and only then converted, with their length. */
namespace amp_io
{
/** True when the bytes are well-formed UTF-8: every sequence in its shortest form, no
    surrogate (U+D800 to U+DFFF), nothing above U+10FFFF, nothing cut off, and no zero
    byte (which would end the text early). */
bool isStrictUtf8(const char* data, std::size_t numBytes) noexcept;

/** The bytes as a string when they are strict UTF-8; nothing otherwise. */
std::optional<juce::String> utf8ToString(const char* data, std::size_t numBytes);
std::optional<juce::String> utf8ToString(const std::string& text);

/** The same for a zero-terminated string (nothing for a null pointer). */
std::optional<juce::String> utf8ToString(const char* zeroTerminated);
} // namespace amp_io
