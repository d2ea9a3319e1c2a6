#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reading files whose names come from outside (a state, a preset folder, a command line).

    JUCE opens whatever a path names: a named pipe (FIFO) blocks the opening thread until
    a writer comes, which may be never; a device such as /dev/zero reads without end (its
    size reads 0). Here only regular files are opened, links followed, without ever
    blocking on anything else, and what is read is capped. */
namespace amp_io
{
/** What a path names, links followed. */
enum class FileKind
{
    missing,
    regular,
    folder,
    fifo,
    device,
    socket,
    unreadable, // cannot be looked at (no permission, a broken link, an I/O error)
};

/** Looks at the path without opening it. */
FileKind kindOf(const juce::File& file);

/** Why a file cannot be read, in words for a status line or a one-line error ("is a
    folder", "is a named pipe (FIFO), not a file"); empty for a regular file. */
juce::String describe(FileKind kind);

/** A regular file open for reading. The open never blocks (O_NONBLOCK, then the open
    descriptor's own type is checked, so that a path swapped for a pipe in between is still
    caught); anything but a regular file is refused before a byte is read. */
class RegularFileInputStream final : public juce::InputStream
{
public:
    explicit RegularFileInputStream(const juce::File& file);
    ~RegularFileInputStream() override;

    bool openedOk() const noexcept { return descriptor >= 0; }

    /** What the path named: regular when it opened. */
    FileKind getKind() const noexcept { return kind; }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition(juce::int64 newPosition) override;

private:
    int descriptor = -1;
    FileKind kind = FileKind::missing;
    juce::int64 length = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE(RegularFileInputStream)
};

/** A whole file read, or why not. */
struct FileContents
{
    std::optional<juce::MemoryBlock> data;
    FileKind kind = FileKind::missing;
    bool tooLarge = false; // it holds more than the cap
    juce::String error; // one line without the path: "is a folder", "is larger than 1 MB"

    bool ok() const noexcept { return data.has_value(); }
};

/** Reads a regular file of at most maxBytes: never more than maxBytes + 1 bytes are read,
    whatever the file's size says or it grows to meanwhile. */
FileContents readRegularFile(const juce::File& file, juce::int64 maxBytes);
} // namespace amp_io
