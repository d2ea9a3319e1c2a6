#pragma once

#include "dsp/cabinet/DualIRLoader.h"
#include "plugin/parameters/SoundChangeOrder.h"
#include "plugin/state/SavedState.h"
#include "plugin/state/Sound.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

namespace amp_ui
{
/** The sound playing now, which lives in the parameter tree and the cabinet slots: taken as
    a Sound, made the playing one, written as a state; and the slots kept in step with their
    stock cabinet parameters. Presets, the A/B pair and the history work through it, so that
    they need neither the processor nor its chain. */
class LiveSound
{
public:
    using Slot = amp_dsp::DualIRLoader::Slot;

    /** Which way a parameter's level goes as its value rises: +1 louder, -1 quieter, 0 for
        neither or either. */
    using LevelDirection = std::function<int(const juce::String& parameterID)>;

    /** Puts into a copy of the parameter tree the values set on the audio thread that the
        tree has not caught up with yet (MIDI controllers'). */
    using TreeCatchUp = std::function<void(juce::ValueTree& parameterTree)>;

    /** Over the processor's tree, its cabinet loader and the order its audio thread plays a
        change of sound in, which outlive it. */
    LiveSound(juce::AudioProcessorValueTreeState& apvts, amp_dsp::DualIRLoader& loader,
              SoundChangeOrder& soundChange, LevelDirection levelDirection, TreeCatchUp catchUpTree);

    /** The processor whose parameters the tree holds. */
    juce::AudioProcessor& getProcessor() const noexcept { return apvts.processor; }

    /** The parameters (but the instance's own) and the cabinet slots' files. Any thread
        but the audio thread. */
    Sound capture() const;

    /** Makes a sound the one playing, through the parameters (so the stages glide to it
        and a host hears of each change, as gestures when on the message thread) and the
        cabinet slots (a file that has gone gives the slot the sound's stock cabinet; what a
        slot already plays is kept, at the sound's level setting). What turns the level up
        waits until what turns it down has landed (SoundChangeOrder). The oversampling
        choices stay. Any thread but the audio thread. */
    void apply(const Sound& sound);

    /** The files the cabinet slots play (empty for a stock cabinet) and their level
        settings, as a state holds them. */
    SavedState::CabinetPaths cabinetPaths() const;

    /** The playing sound alone as a saved state, as a user preset file holds it (the tree
        caught up with what plays). */
    void writeState(juce::MemoryBlock& destData) const;

    /** A blob read as a state of this processor (SavedState::read). */
    std::optional<SavedState::Restored> readState(const void* data, int sizeInBytes) const;

    /** The sound a parameter tree describes (soundFromTree) for this processor. */
    Sound soundFromTree(const juce::ValueTree& parameters, const SavedState::CabinetPaths& paths) const;

    /** After a state restore: the saved file plays again, at the saved level setting, if it
        still exists, else the slot gets the stock cabinet its parameter now holds. */
    void restoreCabinetSlot(Slot slot, const juce::String& path, bool matchLevel);

    /** A stock cabinet parameter changed (on any thread, the audio thread too: there the
        loader only stores the index for its worker). The cabinet the slot already holds is
        not asked for again, so that a file loaded into it stays. */
    void stockParameterChanged(Slot slot, float newValue);

private:
    void applyCabinetSlot(Slot slot, const juce::String& path, bool matchLevel);

    juce::AudioProcessorValueTreeState& apvts;
    amp_dsp::DualIRLoader& loader;
    SoundChangeOrder& soundChange;
    const LevelDirection levelDirection;
    const TreeCatchUp catchUpTree;
    std::array<const std::atomic<float>*, 2> stockValues;
    std::array<std::atomic<int>, 2> lastStockIndex; // per slot, as last acted on

    JUCE_DECLARE_NON_COPYABLE(LiveSound)
};
} // namespace amp_ui
