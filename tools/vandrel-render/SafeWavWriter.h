#pragma once

#include "OutputFormat.h"
#include "ReplacingFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace amp_render
{
/** Writes a WAV file so that the target only ever holds a complete one: the samples go to a
    hidden temporary file in the target's folder, which commit() renames over the target in
    one step. Dropped without commit(), the temporary file is deleted and the target stays as
    it was.

    Integer formats get every sample clamped to -1..1 (counted), so that a float beyond full
    scale is written at full scale and the count can be reported; non-finite samples are
    written as 0 in every format. */
class SafeWavWriter
{
public:
    /** Opens the temporary file; isOpen() and getError() tell whether that worked. metadata is
        passed to JUCE's WAV writer (for instance the broadcast-wave time reference). */
    SafeWavWriter(const juce::File& target, const OutputFormat& format,
                  const juce::StringPairArray& metadata);
    ~SafeWavWriter();

    bool isOpen() const noexcept { return writer != nullptr; }
    const std::string& getError() const noexcept { return error; }

    /** Appends numSamples from startSample of the buffer's first channels, sanitising them in
        place. False (with getError) if the disk refused them. */
    bool write(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Completes the file and renames it over the target. False (with getError, the target
        untouched) if either fails. */
    bool commit();

    /** Samples (summed over channels) that were beyond full scale in an integer format. */
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

private:
    void fail(const std::string& message);

    ReplacingFile file;
    OutputFormat format;
    juce::FileOutputStream* stream = nullptr; // owned by writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::string error;
    juce::int64 clippedSamples = 0;

    JUCE_DECLARE_NON_COPYABLE(SafeWavWriter)
};
} // namespace amp_render
