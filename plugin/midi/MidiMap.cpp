/*
 * Turns a MIDI map into lines of text and back. Reading splits each line into words, checks them
 * from the keyword onwards and changes the map only once the whole line has passed, so a bad line
 * costs just itself and adds a message. The text parsers write their output argument only on
 * success. The byte reader puts a size limit and a UTF-8 check in front of the same reading.
 */
#include "plugin/midi/MidiMap.h"

#include "io/StrictUtf8.h"

#include <algorithm>

namespace amp_ui::midi
{
namespace
{
constexpr const char* kAnyChannelText = "omni";

/** A whole number of at most three digits and nothing else. */
bool smallNumberFromText(const juce::String& text, int& number)
{
    // Empty text needs its own test, since containsOnly finds nothing wrong in it. Three digits at
    // most keep getIntValue far from overflow; "007" passes as 7, while "-1" fails on its sign.
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly("0123456789"))
        return false;
    number = text.getIntValue();
    return true;
}

/** The line without its comment, split at spaces and tabs. */
juce::StringArray wordsOf(const juce::String& line)
{
    const auto hash = line.indexOfChar('#');
    juce::StringArray words;
    // No quote characters are given, so a quotation mark is an ordinary character. Runs of spaces
    // leave empty tokens, removed next: "cc  7 tuner # x" becomes cc, 7, tuner.
    words.addTokens(hash >= 0 ? line.substring(0, hash) : line, " \t", "");
    words.removeEmptyStrings();
    return words;
}
} // namespace

bool isLearnableController(int controller) noexcept
{
    return controller >= 0 && controller < 120 && controller != 0 && controller != 32;
}

juce::String channelToText(int channel)
{
    return channel == kAnyChannel ? juce::String(kAnyChannelText) : juce::String(channel);
}

bool channelFromText(const juce::String& text, int& channel)
{
    if (text.equalsIgnoreCase(kAnyChannelText))
    {
        channel = kAnyChannel;
        return true;
    }
    int number = 0;
    // 0 is refused although it is the value of kAnyChannel, so listening on every channel can only
    // be spelled as the word.
    if (!smallNumberFromText(text, number) || number < 1 || number > kNumChannels)
        return false;
    channel = number;
    return true;
}

bool controllerFromText(const juce::String& text, int& controller)
{
    int number = 0;
    if (!smallNumberFromText(text, number) || number > 127)
        return false;
    controller = number;
    return true;
}

MidiMap MidiMapText::read(const juce::String& text, const std::function<bool(const juce::String&)>& isTarget,
                          juce::StringArray& problems)
{
    MidiMap map;
    juce::StringArray lines;
    lines.addLines(text);

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto words = wordsOf(lines[index]);
        if (words.isEmpty())
            continue;

        const auto problem = [&](const juce::String& what)
        { problems.add("line " + juce::String(index + 1) + ": " + what + "; the line is ignored"); };

        const auto& keyword = words[0];
        if (keyword.equalsIgnoreCase("channel"))
        {
            int channel = kAnyChannel;
            if (words.size() != 2 || !channelFromText(words[1], channel))
                problem("give \"channel omni\" or a channel from 1 to 16");
            else
                map.channel = channel;
            continue;
        }

        if (!keyword.equalsIgnoreCase("cc"))
        {
            problem("\"" + keyword + "\" is neither \"channel\" nor \"cc\"");
            continue;
        }

        int controller = 0;
        // Numbers up to 127 pass here, so that 120 gets the more exact message below, while 128
        // stops at this one.
        if (words.size() != 3 || !controllerFromText(words[1], controller))
        {
            problem("give \"cc NUMBER CONTROL\", the number from 1 to 119");
            continue;
        }
        if (!isLearnableController(controller))
        {
            problem("controller " + juce::String(controller)
                    + " cannot drive a control (0 and 32 are bank select, 120 to 127 channel modes)");
            continue;
        }
        if (!isTarget(words[2]))
        {
            problem("\"" + words[2] + "\" is not a control of this amp");
            continue;
        }

        auto& bindings = map.bindings;
        // Dropping the target's earlier binding keeps one per target: "cc 7 tuner" then "cc 20
        // tuner" leaves 20, at the end of the list. Only targets are compared, so one controller
        // may drive several.
        bindings.erase(std::remove_if(bindings.begin(), bindings.end(),
                                      [&](const MidiMap::Binding& b) { return b.target == words[2]; }),
                       bindings.end());
        bindings.push_back({ controller, words[2] });
    }
    return map;
}

std::optional<MidiMap> MidiMapText::readBytes(const void* data, size_t size,
                                              const std::function<bool(const juce::String&)>& isTarget,
                                              juce::StringArray& problems)
{
    // Refused before any decoding, with nothing added to problems; exactly 65536 bytes still pass.
    if (size > static_cast<size_t>(kMaxBytes))
        return std::nullopt;
    const auto text = amp_io::utf8ToString(static_cast<const char*>(data), size);
    if (!text.has_value())
        return std::nullopt;
    return read(*text, isTarget, problems);
}

juce::String MidiMapText::write(const MidiMap& map)
{
    // The title starts with a hash, so read skips it. The channel line is written for omni too.
    juce::String text = "# Vandrel Clean MIDI map: \"cc NUMBER CONTROL\" lines, the channel listened on\n"
                        "channel "
        + channelToText(map.channel) + "\n";
    for (const auto& binding : map.bindings)
        text << "cc " << binding.controller << " " << binding.target << "\n";
    return text;
}
} // namespace amp_ui::midi
