#pragma once

#include "plugin/state/SavedState.h"

#include <juce_core/juce_core.h>

#include <string>

namespace vandrel::test
{
/** Text bytes, as they are, in the wrapper the processor stores its state in: magic,
    length, the bytes, a zero byte. */
inline juce::MemoryBlock stateBlob(const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(amp_ui::SavedState::kMagic));
    out.writeInt(static_cast<int>(bytes.size()));
    out.write(bytes.data(), bytes.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}
} // namespace vandrel::test
