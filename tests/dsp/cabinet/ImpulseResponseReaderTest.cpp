/*
 * Checks what the impulse-response reader accepts, refuses and hands back for stock cabinets,
 * files on disk and streams held in memory. The disk tests write a file into a temporary folder,
 * pass it through readFile and inspect the ReadResult. The chunk test builds its files byte by
 * byte instead: payload helpers feed chunk(), wave() joins the chunks behind a header, and
 * readImpulseResponseStream takes the bytes, so a header can state lengths or channel counts that
 * its contents do not bear out. The last test replays stored fuzzer inputs. Tests keep their state
 * in locals, so their order does not matter.
 */
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/cabinet/StockCabinet.h"
#include "dsp/cabinet/StockCabinetNames.h"
#include "tests/fuzz/ImpulseResponsePath.h"
#include "tests/support/BadImpulseResponseFiles.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

namespace
{
using vandrel::test::generate;
using vandrel::test::makeWav;
using vandrel::test::TemporaryFolder;
using vandrel::test::WavFormat;

struct ReadResult
{
    bool ok = false;
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    juce::String name;
    // Stays at none unless the call is given a pointer to it; the stock cabinet and relative path
    // calls pass none, so there this field says nothing about the outcome.
    amp_dsp::IRReadError error = amp_dsp::IRReadError::none;
};

ReadResult readFile(const juce::File& file)
{
    ReadResult r;
    // The braces hold the source: true selects the file path, and the index 0 beside it plays no
    // part in choosing the file. The empty {} is the stop callback, left unset so that the read
    // runs to its end.
    r.ok = amp_dsp::readImpulseResponse({ true, 0, file.getFullPathName() }, r.buffer, r.rate, r.name, {},
                                        &r.error);
    return r;
}

TEST(ImpulseResponseReader, ReadsStockCabinetsFromTheirResources)
{
    for (int index = 0; index < amp_dsp::kNumStockCabinets; ++index)
    {
        ReadResult r;
        r.ok = amp_dsp::readImpulseResponse({ false, index, {} }, r.buffer, r.rate, r.name);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.name, juce::String(amp_dsp::getStockCabinet(index).name));
        EXPECT_EQ(r.rate, 48000.0);
        ASSERT_EQ(r.buffer.getNumChannels(), 1);
        ASSERT_EQ(r.buffer.getNumSamples(), 2048);

        const auto expected = vandrel::test::decodeStockCabinet(index);
        // Compared with exact equality: a stock response must arrive as the decoded values rounded
        // to float, with no gain, trimming or resampling on the way.
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(r.buffer.getSample(0, i), static_cast<float>(expected[static_cast<size_t>(i)])) << i;
    }

    // An index outside the stock range is no error: 42 must load and report the name of cabinet 0.
    // This holds as a test only while there are at most 42 stock cabinets.
    ReadResult unknown;
    ASSERT_TRUE(amp_dsp::readImpulseResponse({ false, 42, {} }, unknown.buffer, unknown.rate, unknown.name));
    EXPECT_EQ(unknown.name, juce::String(amp_dsp::getStockCabinet(0).name));
}

TEST(ImpulseResponseReader, DecodesEveryAcceptedSampleFormat)
{
    struct Case
    {
        int formatTag, bits, channels;
        float tolerance;
    };
    // The tolerance follows the sample format. An 8-bit step is 1/128 and a 16-bit step 1/32768,
    // so 1/64 and 1/16384 each allow two steps; 32-bit float (tag 3) must come back exactly, hence
    // 0.
    const Case cases[] = {
        { 1, 8, 1, 1.0f / 64 }, { 1, 16, 1, 1.0f / 16384 }, { 1, 24, 2, 1.0e-6f },
        { 1, 32, 2, 1.0e-7f },  { 3, 32, 1, 0.0f },         { 3, 32, 2, 0.0f },
    };

    TemporaryFolder folder;
    const auto left = generate(500, [](int i) { return 0.7 * std::sin(i * 0.05); });
    const auto right = generate(500, [](int i) { return -0.3 * std::cos(i * 0.11); });

    for (const auto& c : cases)
    {
        WavFormat format;
        format.formatTag = c.formatTag;
        format.bitsPerSample = c.bits;
        format.channels = c.channels;
        format.sampleRate = 44100;
        // The file's name without its extension is also the name the reader must report, so
        // "pcm24x2.wav" has to give "pcm24x2".
        const auto name = juce::String(c.formatTag == 3 ? "float" : "pcm") + juce::String(c.bits) + "x"
            + juce::String(c.channels);
        const auto r = readFile(folder.write(name + ".wav", makeWav(format, { left, right })));

        SCOPED_TRACE(name);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.name, name);
        EXPECT_EQ(r.rate, 44100.0);
        ASSERT_EQ(r.buffer.getNumChannels(), c.channels);
        ASSERT_EQ(r.buffer.getNumSamples(), 500);
        // Both signals go to makeWav even for a mono case; the loop stops at c.channels, so there
        // just the left one is compared.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 500; ++i)
                ASSERT_NEAR(r.buffer.getSample(ch, i), (ch == 0 ? left : right)[static_cast<size_t>(i)],
                            c.tolerance)
                    << "channel " << ch << " sample " << i;
    }
}

TEST(ImpulseResponseReader, TakesTheFirstTwoOfManyChannels)
{
    TemporaryFolder folder;
    std::vector<std::vector<float>> channels;
    // Channel c alternates between -0.1 * (c + 1) and +0.1 * (c + 1), so the amplitudes run from
    // 0.1 to 0.6. A swapped channel or a mix of the six would miss the expected 0.1 and 0.2 by far
    // more than the tolerance.
    for (int c = 0; c < 6; ++c)
        channels.push_back(generate(64, [c](int i) { return 0.1 * (c + 1) * ((i % 2) ? 1 : -1); }));

    WavFormat format;
    format.channels = 6;
    const auto r = readFile(folder.write("surround.wav", makeWav(format, channels)));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.buffer.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(r.buffer.getSample(c, i), channels[static_cast<size_t>(c)][static_cast<size_t>(i)],
                        1.0e-6);
}

TEST(ImpulseResponseReader, UsesAtMostTheFirstTwoSeconds)
{
    TemporaryFolder folder;
    WavFormat format;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    // Ten seconds at 44100 Hz, of which 2 * 44100 = 88200 samples may remain. The ramp climbs by
    // 0.001 a sample and falls from 0.499 at 999 to -0.5 at 1000, so a shift of a single sample
    // exceeds the tolerance of about 0.00006.
    const auto ramp = generate(441000, [](int i) { return (i % 1000) / 1000.0 - 0.5; });
    const auto r = readFile(folder.write("ten seconds.wav", makeWav(format, { ramp })));

    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.buffer.getNumSamples(), 88200);
    for (const int i : { 0, 1, 999, 1000, 88199 })
        EXPECT_NEAR(r.buffer.getSample(0, i), ramp[static_cast<size_t>(i)], 1.0 / 16384) << i;
}

TEST(ImpulseResponseReader, ReplacesNonFiniteSamplesWithZeroAndKeepsLoudOnes)
{
    TemporaryFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The values 2.0 and -999.0 are finite and must pass unclipped and unscaled. RefusesBadFiles
    // holds the other side of this limit, where -1000.5 makes the whole file unacceptable.
    const std::vector<float> samples { 0.5f, nan, -0.25f, inf, -inf, 0.125f, 2.0f, -999.0f };

    WavFormat format;
    format.formatTag = 3;
    format.bitsPerSample = 32;
    const auto r = readFile(folder.write("nan.wav", makeWav(format, { samples })));
    ASSERT_TRUE(r.ok);

    const std::vector<float> expected { 0.5f, 0.0f, -0.25f, 0.0f, 0.0f, 0.125f, 2.0f, -999.0f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.buffer.getSample(0, static_cast<int>(i)), expected[i]) << i;
}

TEST(ImpulseResponseReader, AcceptsTheEdgesOfThePlausibleRates)
{
    TemporaryFolder folder;
    // Both ends of the range are inclusive: the lowest and the highest accepted rate must load and
    // be reported unchanged.
    for (const std::uint32_t rate : { 8000u, 768000u })
    {
        WavFormat format;
        format.sampleRate = rate;
        const auto r = readFile(folder.write(juce::String(rate) + ".wav",
                                             makeWav(format, { generate(32, [](int) { return 0.25; }) })));
        EXPECT_TRUE(r.ok) << rate;
        EXPECT_EQ(r.rate, static_cast<double>(rate));
    }
}

TEST(ImpulseResponseReader, RefusesBadFiles)
{
    TemporaryFolder folder;
    for (const auto& bad : vandrel::test::writeBadImpulseResponseFiles(folder))
    {
        const auto r = readFile(bad.file);
        EXPECT_FALSE(r.ok) << bad.what;
        // Compares the text that describe() gives for the error, so rewording a message there also
        // means changing the reason stored with the bad file.
        EXPECT_STREQ(amp_dsp::describe(r.error), bad.reason) << bad.what;
    }

    // Playable as a signal, perhaps, but no impulse response: it would resample and
    // convolve to infinities.
    WavFormat floats;
    floats.formatTag = 3;
    floats.bitsPerSample = 32;
    // One sample out of 64 is too large, and it is negative, so the reader has to look at the
    // magnitude of the samples throughout and not just at the first one or at the maximum.
    const auto spike = generate(64, [](int i) { return i == 10 ? -1000.5 : 0.1; });
    const auto huge = readFile(folder.write("huge.wav", makeWav(floats, { spike })));
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.error, amp_dsp::IRReadError::damaged);

    // Calls the reader directly because readFile takes a juce::File and passes on its full path
    // name, which would hide that the path is relative.
    ReadResult relative;
    EXPECT_FALSE(amp_dsp::readImpulseResponse({ true, 0, "relative/path.wav" }, relative.buffer,
                                              relative.rate, relative.name));
}

TEST(ImpulseResponseReader, StopsWhenAsked)
{
    ReadResult r;
    // Stock cabinet 0 loads when no callback is given, so the failure here can come only from the
    // callback, whose true means stop.
    EXPECT_FALSE(amp_dsp::readImpulseResponse(
        { false, 0, {} }, r.buffer, r.rate, r.name, [] { return true; }, &r.error));
    EXPECT_EQ(r.error, amp_dsp::IRReadError::aborted);
}

/** The bytes of one RIFF chunk: id, the declared length (the payload's own unless given),
    the payload and, when the payload is odd-sized, a padding byte unless left out. */
juce::MemoryBlock chunk(const char* id, const juce::MemoryBlock& payload,
                        std::optional<std::uint32_t> declaredLength = std::nullopt, bool pad = true)
{
    juce::MemoryOutputStream out;
    out.write(id, 4);
    out.writeInt(static_cast<int>(declaredLength.value_or(static_cast<std::uint32_t>(payload.getSize()))));
    out.write(payload.getData(), payload.getSize());
    // The padding byte is not counted in the declared length: a 3-byte payload declares 3 but
    // takes 8 + 3 + 1 = 12 bytes, which keeps the next chunk at an even offset.
    if (pad && payload.getSize() % 2 == 1)
        out.writeByte(0);
    return out.getMemoryBlock();
}

/** A format chunk's payload: plain PCM, or extensible PCM with 40 bytes. */
juce::MemoryBlock formatPayload(int channels, bool extensible = false)
{
    juce::MemoryOutputStream out;
    out.writeShort(static_cast<short>(extensible ? 0xfffe : 1));
    out.writeShort(static_cast<short>(channels));
    out.writeInt(48000);
    // Wraps for the negative count: 2 * -32768 = -65536 becomes 0, so that header also declares a
    // frame size and byte rate of 0. For 12545 channels it is 25090, which still fits.
    const auto frameBytes = static_cast<std::uint16_t>(2 * channels); // as a header holds it: 16 bits
    out.writeInt(static_cast<int>(48000u * frameBytes));
    out.writeShort(static_cast<short>(frameBytes));
    out.writeShort(16);
    // The plain payload ends here at 16 bytes. The extension adds its own 2-byte size field and
    // the 22 bytes that field announces (2 + 4 + 16), which makes 40.
    if (extensible)
    {
        static const std::uint8_t pcmGuid[] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.writeShort(22);
        out.writeShort(16);
        out.writeInt(0);
        out.write(pcmGuid, sizeof(pcmGuid));
    }
    return out.getMemoryBlock();
}

/** 64 frames of 16-bit mono samples. */
juce::MemoryBlock pcmPayload()
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < 64; ++i)
        out.writeShort(static_cast<short>(1000 * (i % 7)));
    return out.getMemoryBlock();
}

/** A whole file: the RIFF (or RF64) header with its length, "WAVE" and the chunks. */
juce::MemoryBlock wave(std::initializer_list<juce::MemoryBlock> chunks, const char* kind = "RIFF")
{
    juce::MemoryOutputStream body;
    body.write("WAVE", 4);
    for (const auto& c : chunks)
        body.write(c.getData(), c.getSize());

    juce::MemoryOutputStream out;
    out.write(kind, 4);
    // The length covers "WAVE" and the chunks but not the 8 bytes before them: mono format and
    // data give 4 + 24 + 136 = 164 in a 172-byte file. In RF64 the field is set to all ones, which
    // says that the real length stands in the ds64 chunk.
    out.writeInt(std::strcmp(kind, "RF64") == 0 ? -1 : static_cast<int>(body.getDataSize()));
    out.write(body.getData(), body.getDataSize());
    return out.getMemoryBlock();
}

/** An RF64 size chunk: RIFF length, data length, sample count and an empty table. */
juce::MemoryBlock ds64(juce::int64 riffLength, juce::int64 dataLength)
{
    juce::MemoryOutputStream out;
    out.writeInt64(riffLength);
    out.writeInt64(dataLength);
    // The sample count assumes 16-bit mono, as pcmPayload writes it: 128 bytes are 64 samples.
    // With the 4-byte table count the payload is 28 bytes, so the whole chunk takes 36.
    out.writeInt64(dataLength / 2);
    out.writeInt(0);
    return chunk("ds64", out.getMemoryBlock());
}

juce::MemoryBlock bytesOf(const std::string& text)
{
    // The block copies the characters, so the string may be a temporary; taking the size from the
    // string keeps any zero bytes inside it.
    return { text.data(), text.size() };
}

// JUCE's reader allocates what a chunk header claims, builds channel layouts from the
// declared count and parses every metadata chunk; lying headers are refused before it sees
// them, metadata never reaches it, and honest files with the usual quirks still load.
TEST(ImpulseResponseReader, RefusesChunksThatLieAndTakesQuirkyHonestFiles)
{
    const auto format = chunk("fmt ", formatPayload(1));
    const auto data = chunk("data", pcmPayload());
    const auto cue = juce::MemoryBlock(4, true);
    const auto rf64Data = chunk("data", pcmPayload(), 0xffffffffu);
    // What follows the RF64 header: "WAVE", the 36-byte size chunk, format and data.
    const auto rf64Length = static_cast<juce::int64>(4 + 36 + format.getSize() + 8 + 128);

    // Metadata that makes JUCE's reader read past its buffers, overflow its stack or hang.
    std::string deep = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // The literal is split before the 9 because a hex escape takes in as many hex digits as follow
    // it; joined, \xc5 and 9 would be read as one escape.
    const auto badText = bytesOf("\xfa u\x20\x20\x20\xc9\xc9\xc9\xc9\xc3\xc9<\xc9\xc5"
                                 "9\xc9");
    juce::MemoryOutputStream label;
    label.write("adtl", 4);
    label.write("labl", 4);
    // The 5 bytes are the 4-byte cue point and one byte of text, so the label has no terminating
    // zero inside its declared length. The list payload is 17 bytes, which chunk() pads.
    label.writeInt(5);
    label.writeInt(1); // cue point
    label.writeByte(static_cast<char>(0xc9)); // a UTF-8 lead byte with nothing after it
    const auto labels = chunk("LIST", label.getMemoryBlock());

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool accepted;
    };
    // Refused cases have a length that overruns the file, an impossible channel count or a missing
    // chunk. The second format chunk comes after the data, so the check may not stop once it has
    // found one format and one data chunk. Bad metadata with honest lengths must not cost the user
    // the file, so those cases are accepted.
    const Case cases[] = {
        { "plain file", wave({ format, data }), true },
        { "odd last chunk without its padding byte",
          wave({ format, data, chunk("junk", { 3, true }, {}, false) }), true },
        { "RF64 with its sizes in ds64", wave({ ds64(rf64Length, 128), format, rf64Data }, "RF64"), true },
        { "cue chunk claiming 4 GB", wave({ format, data, chunk("cue ", cue, 0xfffffff0u) }), false },
        { "list chunk claiming more than the file", wave({ format, data, chunk("LIST", cue, 4096) }), false },
        { "extensible format with 12545 channels", wave({ chunk("fmt ", formatPayload(12545, true)), data }),
          false },
        { "extensible format with a negative channel count",
          wave({ chunk("fmt ", formatPayload(-32768, true)), data }), false },
        { "a second format chunk with 2000 channels",
          wave({ format, data, chunk("fmt ", formatPayload(2000)) }), false },
        { "RF64 whose data length runs past the file",
          wave({ ds64(rf64Length, 1 << 30), format, rf64Data }, "RF64"), false },
        { "no data chunk", wave({ format }), false },
        { "no format chunk", wave({ data }), false },
        { "format chunk after the data", wave({ data, format }), true },
        { "iXML chunk that is not UTF-8", wave({ format, chunk("iXML", badText), data }), true },
        { "axml chunk nested 100000 deep", wave({ format, chunk("axml", bytesOf(deep)), data }), true },
        { "iXML chunk on which the XML parser never returns",
          wave({ format, data, chunk("iXML", bytesOf("<a><?x?>b</a>")) }), true },
        { "cue label ending in half a UTF-8 character", wave({ format, data, labels }), true },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        // The stream is told not to copy the bytes and refers to the block in cases, which
        // outlives the call.
        const bool ok = amp_dsp::readImpulseResponseStream(
            std::make_unique<juce::MemoryInputStream>(c.bytes, false), buffer, rate);
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (ok)
        {
            EXPECT_EQ(buffer.getNumSamples(), 64) << c.what;
            // Sample 0 of pcmPayload is zero, so sample 1 is the first that proves anything: it is
            // written as 1000 and must be read as 1000 / 32768, about 0.0305.
            EXPECT_NEAR(buffer.getSample(0, 1), 1000.0f / 32768.0f, 1.0e-6f) << c.what;
        }
    }
}

// Every input the impulse-response fuzzer kept (tests/fuzz/corpus/impulseresponse) goes
// through the reader and the resampler keeping every promise. The seeds, named for what
// they hold, are all valid files and must be taken.
TEST(ImpulseResponseReader, FuzzCorpusKeepsEveryPromise)
{
    const auto corpus = vandrel::test::readFuzzCorpus("impulseresponse");
    // Without this, a corpus folder that is not found or is empty would let the loop run zero
    // times and the test pass.
    ASSERT_FALSE(corpus.empty());

    for (const auto& input : corpus)
    {
        SCOPED_TRACE(input.name);
        const auto outcome = vandrel::fuzz::runImpulseResponsePath(
            static_cast<const std::uint8_t*>(input.bytes.getData()), input.bytes.getSize());
        // A null fault means that no promise was broken. The message is streamed only when the
        // expectation fails, and then fault holds the text to show.
        EXPECT_EQ(outcome.fault, nullptr) << outcome.fault;
        // Inputs without these prefixes may be accepted or refused, and just have to be free of
        // faults. A new seed needs one of the prefixes, or its refusal would go unnoticed.
        const bool seed = input.name.startsWith("mono-") || input.name.startsWith("stereo-")
            || input.name.startsWith("three-");
        if (seed)
        {
            EXPECT_TRUE(outcome.accepted);
        }
    }
}
} // namespace
