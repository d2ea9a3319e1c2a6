/*
 * Writes a set of broken or unsupported impulse response files into a temporary folder and returns
 * each with a short label, so that a test can run a loader over the list and name the case that
 * fails. Most start from the same valid WAV data with its format changed.
 */
#pragma once

#include "tests/cabinet/CabinetTestUtils.h"

#include <vector>

namespace vandrel::test
{
struct BadFile
{
    const char* what;
    juce::File file;
};

/** Files that must not load, each written into folder (the last two do not exist as files). */
inline std::vector<BadFile> writeBadImpulseResponseFiles(const TemporaryFolder& folder)
{
    const auto someSamples = [](int n) {
        return std::vector<std::vector<float>> { generate(n, [](int i) { return 0.5 * std::sin(i * 0.1); }) };
    };
    const auto wav = [&](WavFormat format, int n = 256) { return makeWav(format, someSamples(n)); };

    // The default format is valid, so each refusal below comes from what that case changes.
    const auto valid = wav({});
    // 30 bytes end inside the format chunk, which in a plain WAV file runs to byte 36.
    juce::MemoryBlock truncated(valid.getData(), 30);
    const juce::String text("This is not a sound file, whatever its name says.\n");

    WavFormat absurdRate;
    absurdRate.sampleRate = 0x7fffffff;
    WavFormat highRate;
    highRate.sampleRate = 4000000;
    WavFormat lowRate;
    // One below the lowest rate accepted.
    lowRate.sampleRate = 7999;
    WavFormat absurdLength;
    // The header promises almost 4 GB while only 256 samples follow, so the declared size cannot
    // be relied on.
    absurdLength.declaredDataBytes = 0xfffffff0u;
    WavFormat twelveBit;
    twelveBit.bitsPerSample = 12;
    WavFormat twentyBit;
    twentyBit.bitsPerSample = 20;
    WavFormat float16;
    // Tag 3 is the WAV code for floating-point samples.
    float16.formatTag = 3;
    float16.bitsPerSample = 16;
    WavFormat float64;
    float64.formatTag = 3;
    float64.bitsPerSample = 64;
    WavFormat manyChannels;
    manyChannels.channels = 2000;

    // The name ends in .wav, so looking at the extension does not rule it out.
    const auto directory = folder.file("a folder.wav");
    directory.createDirectory();

    return {
        { "empty file", folder.write("empty.wav", {}) },
        { "truncated header", folder.write("truncated.wav", truncated) },
        { "not a WAV file",
          folder.write("text.wav", juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8())) },
        { "no samples", folder.write("zero length.wav", wav({}, 0)) },
        { "absurd sample rate", folder.write("absurd rate.wav", wav(absurdRate)) },
        { "4 MHz sample rate", folder.write("high rate.wav", wav(highRate)) },
        { "sample rate below 8 kHz", folder.write("low rate.wav", wav(lowRate)) },
        { "absurd length", folder.write("absurd length.wav", wav(absurdLength)) },
        { "12-bit PCM", folder.write("12 bit.wav", wav(twelveBit)) },
        { "20-bit PCM", folder.write("20 bit.wav", wav(twentyBit)) },
        { "float tag with 16 bits", folder.write("float16.wav", wav(float16)) },
        { "64-bit float", folder.write("float64.wav", wav(float64)) },
        { "2000 channels", folder.write("wide.wav", wav(manyChannels, 8)) },
        { "a directory", directory },
        { "a missing file", folder.file("missing.wav") },
    };
}
} // namespace vandrel::test
