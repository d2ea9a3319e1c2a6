#pragma once

#include "dsp/cabinet/AbortCheck.h"
#include "dsp/cabinet/IRSource.h"
#include "dsp/cabinet/WavReaderChecks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace amp_dsp
{
/** Limits on what is read. Memory stays bounded whatever a header claims: at most two
    seconds at a plausible rate, of at most the first two channels. A float sample more
    than 60 dB above full scale is no impulse response but a damaged file (and would take
    the resampler, and the convolution, beyond what a float holds). */
struct ImpulseResponseLimits
{
    static constexpr double maxSeconds = 2.0;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static constexpr unsigned int maxFileChannels = kMaxWavChannels;
    static constexpr float maxSampleMagnitude = 1000.0f;
};

/** Why an impulse response was refused, in words a user understands. */
enum class IRReadError
{
    none,
    notFound,
    folder,
    pipe,
    device,
    notRegularFile,
    cannotOpen,
    empty,
    notWav,
    damaged,
    unsupportedFormat,
    unsupportedRate,
    noSamples,
    silent,
    aborted,
};

/** A short plain-words reason ("not a WAV file"); empty for none. */
const char* describe(IRReadError error) noexcept;

/** Reads an impulse response from a WAV file or a stock cabinet into buffer (one channel
    for a mono source, else the first two), with every non-finite sample replaced by 0.

    On success fileSampleRate is the source's rate and name its display name (the file name
    without extension, or the stock cabinet's name). Fails, leaving the outputs in an
    unspecified state, for: a missing file or one that cannot be opened, anything but a WAV
    file, no samples, a rate outside ImpulseResponseLimits, more channels than the limit, a
    sample format that cannot be decoded (only 8, 16, 24 and 32-bit integer PCM and 32-bit
    float are), a header announcing more samples than the file could hold, a chunk claiming
    more bytes than the file holds, a sample beyond maxSampleMagnitude, a failed read, or
    when shouldAbort asks to stop; error, when given, then says why. At most the first two
    seconds are read. Runs on a worker thread. */
bool readImpulseResponse(const IRSource& source, juce::AudioBuffer<float>& buffer, double& fileSampleRate,
                         juce::String& name, const AbortCheck& shouldAbort = {},
                         IRReadError* error = nullptr);

/** The same for the bytes of a WAV file in a stream (a file's or a memory block's), which
    it takes over; what readImpulseResponse does once it has opened its source. */
bool readImpulseResponseStream(std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& buffer,
                               double& fileSampleRate, const AbortCheck& shouldAbort = {},
                               IRReadError* error = nullptr);
} // namespace amp_dsp
