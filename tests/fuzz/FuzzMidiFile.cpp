// Feeds arbitrary bytes to the MIDI file reader, as vandrel-render --midi reads a file. It
// must never crash, hang or leak, and what it gives is program changes and controllers in
// time order, at finite times from the start.

#include "MidiFileInput.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto input = amp_render::MidiFileInput::parse(data, size);
    double previous = 0.0;
    for (const auto& event : input.events)
    {
        check(std::isfinite(event.seconds) && event.seconds >= previous);
        previous = event.seconds;
        const int kind = event.bytes[0] & 0xf0;
        check((kind == 0xb0 && event.size == 3) || (kind == 0xc0 && event.size == 2));
    }
    return 0;
}
