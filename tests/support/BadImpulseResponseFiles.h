#pragma once

#include "tests/support/CabinetTestUtils.h"

#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::test
{
struct BadFile
{
    const char* what;
    juce::File file;
    const char* reason; // what the reader says
};

/** Files that must not load, each written into folder (the last two do not exist as files,
    and the two before them are a named pipe and a link to a device). */
inline std::vector<BadFile> writeBadImpulseResponseFiles(const TemporaryFolder& folder)
{
    const auto someSamples = [](int n) {
        return std::vector<std::vector<float>> { generate(n, [](int i) { return 0.5 * std::sin(i * 0.1); }) };
    };
    const auto wav = [&](WavFormat format, int n = 256) { return makeWav(format, someSamples(n)); };

    const auto valid = wav({});
    juce::MemoryBlock truncated(valid.getData(), 30);
    const juce::String text("This is not a sound file, whatever its name says.\n");

    // Header fields in the order of WavFormat: format tag, channels, rate, bits.
    const auto header = [](int tag, int channels, std::uint32_t rate, int bits) {
        return WavFormat { tag, channels, rate, bits, std::nullopt };
    };
    WavFormat absurdLength;
    absurdLength.declaredDataBytes = 0xfffffff0u;

    // A valid file followed by a chunk that claims 4 GB, counted in the RIFF length.
    juce::MemoryOutputStream lying;
    lying.write(valid.getData(), valid.getSize());
    lying.write("cue ", 4);
    lying.writeInt(static_cast<int>(0xfffffff0u));
    juce::MemoryBlock lyingChunk = lying.getMemoryBlock();
    const auto riffLength = static_cast<juce::uint32>(lyingChunk.getSize() - 8);
    for (int i = 0; i < 4; ++i)
        static_cast<char*>(lyingChunk.getData())[4 + i] = static_cast<char>((riffLength >> (8 * i)) & 0xff);

    const auto directory = folder.file("a folder.wav");
    directory.createDirectory();

    // Nothing but silence once the non-finite samples are zeroed.
    WavFormat floats;
    floats.formatTag = 3;
    floats.bitsPerSample = 32;
    const auto constant
        = [](float value) { return std::vector<std::vector<float>> { std::vector<float>(256, value) }; };

    // Opening a named pipe waits for a writer, a device reads without end; neither is read.
    const auto pipe = folder.file("a pipe.wav");
    ::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600);
    const auto device = folder.file("a device.wav");
    ::symlink("/dev/zero", device.getFullPathName().toRawUTF8());

    return {
        { "empty file", folder.write("empty.wav", {}), "empty file" },
        { "truncated header", folder.write("truncated.wav", truncated), "damaged WAV file" },
        { "not a WAV file",
          folder.write("text.wav", juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8())),
          "not a WAV file" },
        { "no samples", folder.write("zero length.wav", wav({}, 0)), "no samples" },
        { "absurd sample rate", folder.write("absurd rate.wav", wav(header(1, 1, 0x7fffffff, 24))),
          "unsupported sample rate" },
        { "4 MHz sample rate", folder.write("high rate.wav", wav(header(1, 1, 4000000, 24))),
          "unsupported sample rate" },
        { "sample rate below 8 kHz", folder.write("low rate.wav", wav(header(1, 1, 7999, 24))),
          "unsupported sample rate" },
        { "absurd length", folder.write("absurd length.wav", wav(absurdLength)), "damaged WAV file" },
        { "12-bit PCM", folder.write("12 bit.wav", wav(header(1, 1, 48000, 12))),
          "unsupported sample format" },
        { "20-bit PCM", folder.write("20 bit.wav", wav(header(1, 1, 48000, 20))),
          "unsupported sample format" },
        { "float tag with 16 bits", folder.write("float16.wav", wav(header(3, 1, 48000, 16))),
          "unsupported sample format" },
        { "64-bit float", folder.write("float64.wav", wav(header(3, 1, 48000, 64))),
          "unsupported sample format" },
        { "2000 channels", folder.write("wide.wav", wav(header(1, 2000, 48000, 24), 8)), "damaged WAV file" },
        { "a chunk claiming 4 GB", folder.write("lying chunk.wav", lyingChunk), "damaged WAV file" },
        { "all NaN",
          folder.write("all nan.wav", makeWav(floats, constant(std::numeric_limits<float>::quiet_NaN()))),
          "holds no sound" },
        { "all denormal",
          folder.write("all denormal.wav",
                       makeWav(floats, constant(std::numeric_limits<float>::denorm_min()))),
          "holds no sound" },
        { "all zero", folder.write("all zero.wav", makeWav({}, constant(0.0f))), "holds no sound" },
        { "a named pipe", pipe, "a named pipe (FIFO), not a file" },
        { "a link to a device", device, "a device, not a file" },
        { "a directory", directory, "a folder, not a file" },
        { "a missing file", folder.file("missing.wav"), "file not found" },
    };
}
} // namespace vandrel::test
