#pragma once

#include "plugin/CleanAmpProcessor.h"

#include <cmath>
#include <cstdint>

namespace vandrel::fuzz
{
/** One processor, reused from input to input as a host keeps an instance: prepared once,
    its user presets in a folder of their own. Shared by the fuzz target and the test that
    replays its corpus in the normal suite. */
class PresetsAndCompare
{
public:
    explicit PresetsAndCompare(const juce::File& presetFolder) : folder(presetFolder)
    {
        folder.createDirectory();
        processor.getPresets().setUserFolder(folder);
        processor.setPlayConfigDetails(2, 2, 48000.0, kBlock);
        processor.prepareToPlay(48000.0, kBlock);
    }

    ~PresetsAndCompare() { processor.releaseResources(); }

    /** The input as a user preset file and as a host's state, then switched, copied,
        undone, redone, saved and restored, a block played after each step. The first broken
        promise, or nullptr. */
    const char* run(const std::uint8_t* data, std::size_t size)
    {
        using Kind = amp_ui::SavedState::PresetTag::Kind;
        auto& presets = processor.getPresets();
        const int bytes = static_cast<int>(std::min<std::size_t>(size, 1 << 20));

        folder.getChildFile("Fuzzed.vcpreset").replaceWithData(data, static_cast<size_t>(bytes));
        presets.load({ Kind::user, -1, "Fuzzed" });
        if (const auto* fault = check("after loading it as a preset"))
            return fault;

        processor.setStateInformation(data, bytes);
        if (const auto* fault = check("after restoring it as a state"))
            return fault;

        presets.switchSide();
        if (const auto* fault = check("after switching sides"))
            return fault;
        presets.copyToOtherSide();
        if (const auto* fault = check("after copying to the other side"))
            return fault;
        presets.getHistory().undo();
        presets.getHistory().undo();
        if (const auto* fault = check("after two undos"))
            return fault;
        presets.getHistory().redo();
        if (const auto* fault = check("after a redo"))
            return fault;

        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (const auto* fault = check("after restoring its own save"))
            return fault;
        if (!amp_ui::SavedState::isState(saved.getData(), static_cast<int>(saved.getSize())))
            return "its own save is not a state it reads";
        return nullptr;
    }

    CleanAmpProcessor processor;

private:
    static constexpr int kBlock = 32;

    /** Every parameter finite and in its range, and a block of guitar-like input comes out
        finite and bounded. */
    const char* check(const char* when)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            if (ranged == nullptr)
                continue;
            const float value = ranged->convertFrom0to1(ranged->getValue());
            const float raw = processor.apvts.getRawParameterValue(ranged->getParameterID())->load();
            const auto& range = ranged->getNormalisableRange();
            if (!std::isfinite(value) || value < range.start || value > range.end || !std::isfinite(raw))
            {
                last = juce::String("a parameter out of range ") + when + ": " + ranged->getParameterID();
                return last.toRawUTF8();
            }
        }

        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(c, i, 0.5f * std::sin(0.37f * static_cast<float>(position + i)));
        position += kBlock;
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                if (const float y = buffer.getSample(c, i); !std::isfinite(y) || std::abs(y) > kOutputBound)
                {
                    last = juce::String("output not finite or beyond bounds ") + when;
                    return last.toRawUTF8();
                }
        return nullptr;
    }

    // At full gains the chain peaks near 50; a runaway goes far beyond.
    static constexpr float kOutputBound = 256.0f;

    juce::File folder;
    long position = 0;
    juce::String last;
};
} // namespace vandrel::fuzz
