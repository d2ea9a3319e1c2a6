#include "MidiFileInput.h"

#include "io/RegularFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace amp_render
{
namespace
{
struct TickedEvent
{
    double ticks;
    TimedMidiEvent event;
};

struct TempoChange
{
    double ticks;
    double secondsPerQuarter;
};

MidiFileInput refuse(std::string why)
{
    MidiFileInput input;
    input.error = std::move(why);
    return input;
}

/** Seconds per tick of an SMPTE time base (frames per second, ticks per frame); 0 for one
    that names no frame rate. */
double smpteSecondsPerTick(short timeFormat)
{
    // The high byte is the frame rate negated (as a signed byte), the low byte ticks per frame.
    const auto word = static_cast<unsigned>(static_cast<juce::uint16>(timeFormat));
    const int frames = 256 - static_cast<int>(word >> 8);
    const int ticksPerFrame = static_cast<int>(word & 0xffu);
    const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : static_cast<double>(frames);
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
        return 0.0;
    return 1.0 / (framesPerSecond * ticksPerFrame);
}
} // namespace

MidiFileInput MidiFileInput::parse(const void* data, std::size_t size)
{
    if (size > kMaxBytes)
        return refuse(("is larger than " + juce::File::descriptionOfSizeInBytes(kMaxBytes)).toStdString());

    juce::MemoryInputStream stream(data, size, false);
    juce::MidiFile file;
    // Without matching note-offs to note-ons, which takes time that grows with the square of
    // the notes; only program changes and controllers are kept anyway.
    if (!file.readFrom(stream, false))
        return refuse("is not a standard MIDI file");

    const short timeFormat = file.getTimeFormat();
    double smpteTick = 0.0;
    if (timeFormat < 0)
    {
        smpteTick = smpteSecondsPerTick(timeFormat);
        if (smpteTick <= 0.0)
            return refuse("has an SMPTE time base of no frame rate");
    }
    else if (timeFormat == 0)
        return refuse("has no time base (0 ticks per quarter note)");

    std::vector<TickedEvent> ticked;
    std::vector<TempoChange> tempi;
    for (int track = 0; track < file.getNumTracks(); ++track)
    {
        const auto* sequence = file.getTrack(track);
        for (int i = 0; i < sequence->getNumEvents(); ++i)
        {
            const auto& message = sequence->getEventPointer(i)->message;
            const double ticks = message.getTimeStamp();
            if (!std::isfinite(ticks) || ticks < 0.0)
                continue;

            if (message.isTempoMetaEvent())
            {
                // A tempo of zero microseconds per quarter note would stop time: left out.
                if (const double seconds = message.getTempoSecondsPerQuarterNote(); seconds > 0.0)
                    tempi.push_back({ ticks, seconds });
                continue;
            }
            if (!message.isProgramChange() && !message.isController())
                continue;

            TimedMidiEvent event;
            event.size = std::min(message.getRawDataSize(), 3);
            std::copy_n(message.getRawData(), event.size, event.bytes.begin());
            ticked.push_back({ ticks, event });
        }
    }

    // One pass through the tempo map, in time order (tracks merged as they were read).
    const auto byTicks = [](const auto& a, const auto& b) { return a.ticks < b.ticks; };
    std::stable_sort(ticked.begin(), ticked.end(), byTicks);
    std::stable_sort(tempi.begin(), tempi.end(), byTicks);

    MidiFileInput input;
    input.events.reserve(ticked.size());
    const double ticksPerQuarter = static_cast<double>(timeFormat);
    double secondsPerTick = 0.5 / ticksPerQuarter; // 120 beats a minute until a tempo is given
    double tempoTicks = 0.0, tempoSeconds = 0.0;
    size_t nextTempo = 0;
    for (auto& [ticks, event] : ticked)
    {
        if (timeFormat < 0)
            event.seconds = ticks * smpteTick;
        else
        {
            for (; nextTempo < tempi.size() && tempi[nextTempo].ticks <= ticks; ++nextTempo)
            {
                tempoSeconds += (tempi[nextTempo].ticks - tempoTicks) * secondsPerTick;
                tempoTicks = tempi[nextTempo].ticks;
                secondsPerTick = tempi[nextTempo].secondsPerQuarter / ticksPerQuarter;
            }
            event.seconds = tempoSeconds + (ticks - tempoTicks) * secondsPerTick;
        }
        if (std::isfinite(event.seconds))
            input.events.push_back(event);
    }
    return input;
}

MidiFileInput MidiFileInput::read(const juce::File& file)
{
    const auto contents = amp_io::readRegularFile(file, static_cast<juce::int64>(kMaxBytes));
    auto input = contents.ok() ? parse(contents.data->getData(), contents.data->getSize())
                               : refuse(contents.error.toStdString());
    if (!input.error.empty())
        input.error = file.getFullPathName().toStdString() + ": " + input.error;
    return input;
}
} // namespace amp_render
