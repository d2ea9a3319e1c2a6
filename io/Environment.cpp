/*
 * Bytes from getenv(), the password database and environ must pass the strict UTF-8 check before
 * they are used as text or as a path. userConfigFolder() tries its sources in turn through
 * absoluteFolder(), so a malformed or relative value counts as unset and the next source gets its
 * chance. dropMalformedPathVariables() alters the process's own environment, so no other thread
 * may be using it meanwhile.
 */
#include "io/Environment.h"

#include "io/StrictUtf8.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace amp_io
{
namespace
{
std::optional<juce::File> absoluteFolder(const std::optional<juce::String>& path)
{
    if (!path.has_value() || !path->startsWithChar('/'))
        return std::nullopt;
    return juce::File(*path);
}

std::optional<juce::String> homeFromPasswordDatabase()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    // pw_dir points into buffer, so the text has to be converted before this function returns.
    return utf8ToString(found->pw_dir);
}
} // namespace

std::optional<juce::String> environmentText(const char* name)
{
    return utf8ToString(std::getenv(name));
}

juce::File userConfigFolder()
{
    if (const auto configHome = absoluteFolder(environmentText("XDG_CONFIG_HOME")))
        return *configHome;

    auto home = absoluteFolder(environmentText("HOME"));
    if (!home.has_value())
        home = absoluteFolder(homeFromPasswordDatabase());
    return home.has_value() ? home->getChildFile(".config") : juce::File();
}

juce::StringArray dropMalformedPathVariables()
{
    // Names are gathered first and removed afterwards, because unsetenv() may move the entries of
    // environ under the loop.
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const char* text = *entry;
        const char* equals = std::strchr(text, '=');
        if (equals == nullptr)
            continue;
        std::string name(text, static_cast<size_t>(equals - text));
        const bool pathVariable = name == "HOME" || name == "TMPDIR" || name.rfind("XDG_", 0) == 0;
        if (pathVariable && !isStrictUtf8(equals + 1, std::strlen(equals + 1)))
            names.push_back(std::move(name));
    }

    juce::StringArray dropped;
    for (const auto& name : names)
    {
        ::unsetenv(name.c_str());
        // A name that starts with XDG_ can itself hold malformed bytes, hence the placeholder.
        dropped.add(utf8ToString(name.c_str()).value_or("XDG_?"));
    }
    return dropped;
}
} // namespace amp_io
