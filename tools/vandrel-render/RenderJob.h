#pragma once

#include "BatchPlan.h"
#include "MidiFileInput.h"
#include "ProgressBar.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

namespace amp_render
{
/** Runs one block through the processor; tests use it to watch the audio thread's calls. */
using BlockRunner = std::function<void(juce::AudioProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

/** What every file of a run shares. */
struct RenderSettings
{
    juce::MemoryBlock state; // the processor's complete state, as getStateInformation writes it
    juce::String irPathA, irPathB; // the files the cabinet slots must hold; empty for a stock cabinet
    int blockSize = 256;
    double tailSeconds = 2.5; // rendered after the input ends
    bool latencyCompensation = true;
    bool monoOutput = false;
    OutputBits bits = OutputBits::sameAsInput;
    int cabinetTimeoutMs = 30000;
    BlockRunner runBlock; // unset: processBlock
    std::vector<TimedMidiEvent> midiEvents; // played against every input from its start
};

/** How one file went. */
struct RenderReport
{
    bool ok = false;
    std::string error; // one line naming the file
    juce::int64 clippedSamples = 0;
    int latencySamples = 0; // reported by the processor (removed unless latency compensation is off)
    juce::int64 outputSamples = 0;
};

/** The length in samples of the rendered tail at the given rate. */
juce::int64 tailSamples(double tailSeconds, double sampleRate) noexcept;

/** Renders one input to its output with a processor of its own, as a host plays a track:
    restores the state, takes the input's layout (mono or stereo in; stereo out unless a mono
    input is to stay mono), prepares at the input's rate and block size, waits until both
    cabinet slots hold their impulse responses, runs the input and then the tail in blocks
    and, unless compensation is off, drops the reported latency from the start so that the
    output lines up with the input. MIDI events are played at their sample: a block ends
    where one is due, and the events are handed over in a block of no samples, as VST3
    hosts hand over events between blocks; the message thread's part (a program change's
    preset, a cabinet the preset or a controller chose) is done before the next block. The output has the
   input's length plus the tail and is written through a temporary file; on failure the target is left as it
   was. */
RenderReport renderFile(const RenderSettings& settings, const RenderTask& task, ProgressBar& progress);
} // namespace amp_render
