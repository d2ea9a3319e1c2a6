#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vandrel::test
{
/** One input of a fuzz target's committed corpus. */
struct CorpusInput
{
    juce::String name;
    juce::MemoryBlock bytes;
};

/** Every input in tests/fuzz/corpus/<target>/ of the source tree, so that the normal suite
    replays what the fuzzer kept; empty when the folder is missing. */
inline std::vector<CorpusInput> readFuzzCorpus(const char* target)
{
    const juce::File folder(juce::String(VANDREL_SOURCE_DIR) + "/tests/fuzz/corpus/" + target);
    std::vector<CorpusInput> inputs;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
    {
        CorpusInput input { file.getFileName(), {} };
        if (file.loadFileAsData(input.bytes))
            inputs.push_back(std::move(input));
    }
    return inputs;
}
} // namespace vandrel::test
