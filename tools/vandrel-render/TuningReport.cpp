/*
 * Turns an audio file into text lines of detected pitch, ten for each second of sound.
 * reportTuning() reads the file in order, mixes each block to mono and pushes it to a single
 * analyser, then asks that analyser for a reading at the end of each window. formatTuningLine()
 * makes the line from the reading. Lines go out as the windows finish, so a read error late in the
 * file leaves the earlier ones printed.
 */
#include "TuningReport.h"

#include "AudioFileInput.h"
#include "RenderOptions.h"

#include "dsp/tuner/TunerAnalyser.h"

#include <cmath>
#include <cstdio>

namespace amp_render
{
namespace
{
constexpr int kWindowsPerSecond = 10;
constexpr int kReadBlock = 8192;
} // namespace

std::string formatTuningLine(double seconds, const amp_dsp::tuner::TunerReading& reading)
{
    // snprintf() cuts a longer line to 95 characters and its terminator.
    char line[96];
    if (!reading.hasNote())
    {
        std::snprintf(line, sizeof line, "%.2f  -", seconds);
        return line;
    }

    // A deviation that rounds to zero is "+0.0", never "-0.0".
    double cents = std::round(reading.note.cents * 10.0) / 10.0;
    // Negative zero equals zero, so the assignment drops the sign: -0.04 cents rounds to -0.0 and
    // would keep its minus under %+.1f.
    if (cents == 0.0)
        cents = 0.0;
    std::snprintf(line, sizeof line, "%.2f  %s%d  %+.1f cents  %.2f Hz", seconds, reading.note.name(),
                  reading.note.octave, cents, reading.hz);
    return line;
}

int reportTuning(const juce::File& file, double referenceHz, std::ostream& out, std::string& error)
{
    const auto input = AudioFileInput::open(file);
    if (input.reader == nullptr)
    {
        error = input.error;
        return kExitFileError;
    }

    auto& reader = *input.reader;
    const double rate = reader.sampleRate;
    const juce::int64 length = reader.lengthInSamples;
    const int channels = static_cast<int>(reader.numChannels);

    amp_dsp::tuner::TunerAnalyser analyser;
    analyser.prepare(rate);
    analyser.setReferenceHz(referenceHz);
    analyser.setHoldSeconds(0.0);

    juce::AudioBuffer<float> block(channels, kReadBlock);
    std::vector<float> mono(kReadBlock);
    juce::int64 position = 0;
    for (juce::int64 window = 0; position < length; ++window)
    {
        // Worked out from the window's index, so that rounding does not add up: at 11025 Hz the
        // ends are 1103, 2205 and 3308, where adding 1103 each time would reach 3309. The last
        // window may be shorter, ending with the file.
        const auto windowEnd = std::min(length,
                                        static_cast<juce::int64>(std::llround(static_cast<double>(window + 1)
                                                                              * rate / kWindowsPerSecond)));
        while (position < windowEnd)
        {
            // A window may need several reads: its 9600 samples at 96 kHz come as 8192 and then
            // 1408.
            const int count = static_cast<int>(std::min<juce::int64>(kReadBlock, windowEnd - position));
            if (!reader.read(&block, 0, count, position, true, true))
            {
                error = file.getFullPathName().toStdString() + ": cannot be read past "
                    + juce::String(static_cast<double>(position) / rate, 2).toStdString() + " s";
                return kExitFileError;
            }
            for (int i = 0; i < count; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += block.getSample(c, i);
                mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
            }
            analyser.push(mono.data(), static_cast<std::size_t>(count));
            position += count;
        }

        out << formatTuningLine(static_cast<double>(window) / kWindowsPerSecond, analyser.analyse()) << '\n';
    }
    return kExitSuccess;
}
} // namespace amp_render
