/*
 * Writes a growing float WAV file through descriptor calls, with samples and header as separate
 * steps. create puts down a header for zero frames, append adds samples at the file position and
 * counts them in dataBytes, and refreshHeader and close rewrite the header at offset 0 from that
 * count. The first error is kept and makes later appends return false, but the header can still be
 * written, so that what was stored before stays readable. close comes last; the destructor runs it
 * for a file still open.
 */
#include "app/TakeWavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace amp_ui
{
namespace
{
constexpr int kFloatFormat = 3; // WAVE_FORMAT_IEEE_FLOAT
constexpr int kExtensibleFormat = 0xFFFE; // WAVE_FORMAT_EXTENSIBLE, needed beyond two channels
constexpr int kBitsPerSample = 32;
// Bounds the buffer for a long gap: with two channels it takes at most 4096 * 2 * 4 = 32768 bytes.
constexpr juce::int64 kSilenceChunkFrames = 4096;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, as it is stored.
constexpr unsigned char kFloatSubFormat[16]
    = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

void writeTag(juce::MemoryOutputStream& out, const char* tag)
{
    out.write(tag, 4);
}
} // namespace

TakeWavFile::Calls TakeWavFile::Calls::system()
{
    Calls calls;
    calls.write
        = [](int descriptor, const void* data, size_t bytes) { return ::write(descriptor, data, bytes); };
    calls.pwrite = [](int descriptor, const void* data, size_t bytes, off_t offset)
    { return ::pwrite(descriptor, data, bytes, offset); };
    calls.sync = [](int descriptor) { return ::fdatasync(descriptor); };
    calls.truncate = [](int descriptor, off_t length) { return ::ftruncate(descriptor, length); };
    return calls;
}

juce::String TakeWavFile::describeError(int errorNumber)
{
    switch (errorNumber)
    {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file grew larger than the disk takes";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "the disk is read-only";
    case EIO:
        return "the disk reported an error";
    default:
        return juce::String::fromUTF8(std::strerror(errorNumber));
    }
}

std::unique_ptr<TakeWavFile> TakeWavFile::create(const juce::File& file, int numChannels, double sampleRate,
                                                 Calls calls, juce::String& error)
{
    // A take never replaces a file, nor follows a link someone left in its place.
    const int fd = ::open(file.getFullPathName().toRawUTF8(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A name already taken ends here with EEXIST, which describeError words through strerror.
    if (fd < 0)
    {
        error = describeError(errno);
        return nullptr;
    }

    // From here the object owns the descriptor, so each return below closes it at the latest in
    // the destructor.
    std::unique_ptr<TakeWavFile> result(new TakeWavFile(file, fd, numChannels, sampleRate, std::move(calls)));
    const auto header = result->makeHeader();
    if (!result->writeAll(header.getData(), header.getSize()))
    {
        error = result->getError();
        result->close();
        // A file left behind would make the next create with this name fail on O_EXCL.
        file.deleteFile();
        return nullptr;
    }
    return result;
}

// At least one channel is assumed, which keeps frameBytes at 4 or more and the divisions by it
// valid.
TakeWavFile::TakeWavFile(const juce::File& f, int descriptor, int channels, double rate, Calls c)
    : file(f),
      fd(descriptor),
      numChannels(std::max(1, channels)),
      sampleRate(rate),
      frameBytes(static_cast<juce::uint64>(std::max(1, channels)) * sizeof(float)),
      calls(std::move(c))
{
    // The header's length depends on the channel count alone: 58 bytes up to two channels, 80
    // beyond. Rewriting it later therefore cannot run into the samples.
    headerBytes = makeHeader().getSize();
}

TakeWavFile::~TakeWavFile()
{
    close();
}

juce::MemoryBlock TakeWavFile::makeHeader() const
{
    const bool extensible = numChannels > 2;
    // 18 is the 16 basic bytes plus a 2-byte extension size; 40 adds the 22 bytes of the extension
    // itself.
    const juce::uint32 formatBytes = extensible ? 40 : 18;
    const auto frames = static_cast<juce::uint32>(dataBytes / frameBytes);
    // Fits 32 bits because append refuses data beyond kMaxDataBytes, which also leaves room for
    // the up to 72 header bytes that the RIFF size adds.
    const auto data = static_cast<juce::uint32>(dataBytes);
    const auto rate = static_cast<juce::uint32>(juce::roundToInt(sampleRate));
    const auto blockAlign = static_cast<juce::uint32>(frameBytes);

    juce::MemoryOutputStream out;
    writeTag(out, "RIFF");
    // Counts all that follows this field. 1000 stereo frames give 4 + 26 + 12 + 8 + 8000 = 8050,
    // in a file of 8058 bytes.
    out.writeInt(static_cast<int>(4 + (8 + formatBytes) + (8 + 4) + 8 + data));
    writeTag(out, "WAVE");

    writeTag(out, "fmt ");
    out.writeInt(static_cast<int>(formatBytes));
    out.writeShort(static_cast<short>(extensible ? kExtensibleFormat : kFloatFormat));
    out.writeShort(static_cast<short>(numChannels));
    out.writeInt(static_cast<int>(rate));
    // Bytes per second: 48000 Hz in stereo gives 48000 * 8 = 384000.
    out.writeInt(static_cast<int>(rate * blockAlign));
    out.writeShort(static_cast<short>(blockAlign));
    out.writeShort(kBitsPerSample);
    if (extensible)
    {
        // Size of the extension: 2 bytes of valid bits, 4 of speaker mask and 16 of subformat.
        out.writeShort(22);
        out.writeShort(kBitsPerSample);
        out.writeInt(0); // no speaker positions: the inputs as the device numbers them
        out.write(kFloatSubFormat, sizeof(kFloatSubFormat));
    }
    else
    {
        out.writeShort(0);
    }

    // Every format but integer PCM carries its length in frames.
    writeTag(out, "fact");
    out.writeInt(4);
    out.writeInt(static_cast<int>(frames));

    writeTag(out, "data");
    out.writeInt(static_cast<int>(data));
    return out.getMemoryBlock();
}

bool TakeWavFile::fail(const juce::String& what, int errorNumber)
{
    // Only the first cause is kept, so a header that fails during close does not hide the write
    // error before it.
    if (error.isEmpty())
        error = what.isNotEmpty() ? what : describeError(errorNumber);
    return false;
}

bool TakeWavFile::writeAll(const void* data, size_t bytes)
{
    const auto* remaining = static_cast<const char*>(data);
    while (bytes > 0)
    {
        const auto written = calls.write(fd, remaining, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a full disk; trying again could loop forever.
        if (written <= 0)
            return fail({}, written < 0 ? errno : ENOSPC);
        remaining += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

bool TakeWavFile::append(const float* interleaved, juce::int64 numFrames)
{
    // After a failure the file position may lie inside a frame, and more samples would land in the
    // wrong channels.
    if (hasFailed() || fd < 0)
        return false;
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (numFrames <= 0)
        return true;

    const auto bytes = static_cast<juce::uint64>(numFrames) * frameBytes;
    // The block is refused whole. In stereo the limit is 4294967040 / 8 = 536870880 frames, about
    // 3.1 hours at 48000 Hz.
    if (dataBytes + bytes > kMaxDataBytes)
        return fail("the take reached the largest size a WAV file can hold (4 GB)", 0);

#if JUCE_BIG_ENDIAN
    std::vector<juce::uint32> swapped(static_cast<size_t>(bytes / sizeof(float)));
    std::memcpy(swapped.data(), interleaved, static_cast<size_t>(bytes));
    for (auto& word : swapped)
        word = juce::ByteOrder::swap(word);
    const void* source = swapped.data();
#else
    const void* source = interleaved;
#endif

    // A short write is carried on; a failed one ends the data at the last whole frame.
    const auto* remaining = static_cast<const char*>(source);
    juce::uint64 left = bytes;
    juce::uint64 writtenHere = 0;
    while (left > 0)
    {
        const auto written = calls.write(fd, remaining, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            const int errorNumber = written < 0 ? errno : ENOSPC;
            // Counts whole frames only: if 20 bytes of 8-byte frames got through, dataBytes grows
            // by 16 and the 4 left over are marked for close to cut off.
            dataBytes += writtenHere - writtenHere % frameBytes;
            endsInPartOfAFrame = writtenHere % frameBytes != 0;
            return fail({}, errorNumber);
        }
        remaining += written;
        left -= static_cast<juce::uint64>(written);
        writtenHere += static_cast<juce::uint64>(written);
    }
    dataBytes += writtenHere;
    return true;
}

bool TakeWavFile::appendSilence(juce::int64 numFrames)
{
    const std::vector<float> silence(
        static_cast<size_t>(std::min(numFrames, kSilenceChunkFrames) * numChannels), 0.0f);
    // 10000 frames go out as 4096, 4096 and 1808. Chunks written before a failure stay counted in
    // dataBytes.
    for (juce::int64 done = 0; done < numFrames;)
    {
        const auto chunk = std::min(kSilenceChunkFrames, numFrames - done);
        if (!append(silence.data(), chunk))
            return false;
        done += chunk;
    }
    return true;
}

int TakeWavFile::syncAndWriteHeader()
{
    // The data first, so that the header never claims more than the disk holds.
    if (calls.sync(fd) != 0)
        return errno;

    const auto header = makeHeader();
    // pwrite leaves the file position at the end of the data, so the next append carries on there.
    const auto written = calls.pwrite(fd, header.getData(), header.getSize(), 0);
    // A short write sets no errno, so it is reported as EIO.
    if (written != static_cast<ssize_t>(header.getSize()))
        return written < 0 ? errno : EIO;

    return calls.sync(fd) != 0 ? errno : 0;
}

bool TakeWavFile::refreshHeader()
{
    if (fd < 0)
        return false;
    if (const int errorNumber = syncAndWriteHeader(); errorNumber != 0)
        return fail({}, errorNumber);
    // After a failed append the header is still brought up to date, but the result stays false.
    return !hasFailed();
}

bool TakeWavFile::close()
{
    // A second call, such as the destructor's after an explicit close, only repeats the outcome.
    if (fd < 0)
        return !hasFailed();

    // After a failed write the file may end in part of a frame: cut it to the whole frames
    // the header describes (which needs no new space on a full disk).
    if (endsInPartOfAFrame)
        calls.truncate(fd, static_cast<off_t>(headerBytes + dataBytes));

    if (const int errorNumber = syncAndWriteHeader(); errorNumber != 0)
        fail({}, errorNumber);

    ::close(fd);
    // Marks the file as closed for append, refreshHeader and close, since the system may give the
    // same number to another file.
    fd = -1;
    return !hasFailed();
}
} // namespace amp_ui
