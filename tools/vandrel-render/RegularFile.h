#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace amp_render
{
/** Reads a whole file given on the command line into data, if it is a regular file of at
    most maxBytes: a folder, a FIFO or a device is refused without waiting on it (it is
    opened without blocking and checked before anything is read), and so is a file that
    grows past the limit while it is read. Returns an empty string, or "PATH: why". */
std::string readRegularFile(const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data);
} // namespace amp_render
