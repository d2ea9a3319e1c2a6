/*
 * Raw bytes are walked one UTF-8 sequence at a time, and a juce::String is made only when they all
 * pass. The overloads for std::string and zero-terminated text just supply a length to the
 * pointer-and-length one, which holds the check and the conversion. A refusal is nullopt, distinct
 * from the empty string that zero bytes give.
 */
#include "io/StrictUtf8.h"

#include <cstring>
#include <limits>

namespace amp_io
{
bool isStrictUtf8(const char* data, std::size_t numBytes) noexcept
{
    if (data == nullptr)
        return numBytes == 0;

    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + numBytes;
    while (p < end)
    {
        const unsigned char lead = *p++;
        if (lead == 0)
            return false;
        if (lead < 0x80)
            continue;

        // The second byte's range carries the shortest-form, surrogate and U+10FFFF rules
        // (the table of well-formed sequences in the Unicode standard, chapter 3).
        int extra = 0;
        // These bounds hold for the second byte alone. E0 80 80 fails because 80 is below A0, and
        // ED A0 80, which would be U+D800, because A0 is above 9F.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead == 0xE0)
            extra = 2, low = 0xA0;
        else if (lead == 0xED)
            extra = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            extra = 2;
        else if (lead == 0xF0)
            extra = 3, low = 0x90;
        else if (lead == 0xF4)
            extra = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3)
            extra = 3;
        else
            return false; // a continuation byte first, C0, C1 or F5 to FF

        // Must come before p[0] is read: E2 82 at the end needs two more bytes and has one.
        if (end - p < extra)
            return false;
        if (p[0] < low || p[0] > high)
            return false;
        for (int i = 1; i < extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += extra;
    }
    return true;
}

std::optional<juce::String> utf8ToString(const char* data, std::size_t numBytes)
{
    // fromUTF8() takes an int length, so a size beyond that range is refused before the cast.
    if (numBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()) || !isStrictUtf8(data, numBytes))
        return std::nullopt;
    // data may be null here, since the check accepts null with zero bytes.
    if (numBytes == 0)
        return juce::String();
    return juce::String::fromUTF8(data, static_cast<int>(numBytes));
}

std::optional<juce::String> utf8ToString(const std::string& text)
{
    // size() counts embedded zero bytes, so such text is refused rather than cut short.
    return utf8ToString(text.data(), text.size());
}

std::optional<juce::String> utf8ToString(const char* zeroTerminated)
{
    if (zeroTerminated == nullptr)
        return std::nullopt;
    return utf8ToString(zeroTerminated, std::strlen(zeroTerminated));
}
} // namespace amp_io
