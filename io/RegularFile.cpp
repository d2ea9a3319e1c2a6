/*
 * Paths are classified from the mode or errno that POSIX calls give, and regular files are read
 * with a cap. RegularFileInputStream opens first, asks fstat() about that very descriptor and
 * keeps it only for a regular file; a descriptor of 0 or more therefore marks a usable stream.
 * readRegularFile() pulls such a stream in chunks and hands out data only when the whole file
 * fits, otherwise an error text.
 */
#include "io/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amp_io
{
namespace
{
FileKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::folder;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::device;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    return FileKind::unreadable;
}

FileKind kindOfError(int error)
{
    // ENOTDIR means that a parent in the path is not a folder, as in /a/file.txt/b, so nothing can
    // exist there. Other errors, such as a refused permission, leave open whether the file exists.
    return error == ENOENT || error == ENOTDIR ? FileKind::missing : FileKind::unreadable;
}
} // namespace

FileKind kindOf(const juce::File& file)
{
    if (file == juce::File())
        return FileKind::missing;

    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return kindOfError(errno);
    return kindOfMode(info.st_mode);
}

juce::String describe(FileKind kind)
{
    switch (kind)
    {
    case FileKind::regular:
        return {};
    case FileKind::missing:
        return "no such file";
    case FileKind::folder:
        return "is a folder";
    case FileKind::fifo:
        return "is a named pipe (FIFO), not a file";
    case FileKind::device:
        return "is a device, not a file";
    case FileKind::socket:
        return "is a socket, not a file";
    case FileKind::unreadable:
        break;
    }
    // Reached by unreadable, and by a value outside the enum.
    return "cannot be read";
}

RegularFileInputStream::RegularFileInputStream(const juce::File& file)
{
    if (file == juce::File())
        return;

    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one. It means
    // nothing for a regular file, whose reads always block until done.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        kind = kindOfError(errno);
        return;
    }

    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
    {
        kind = FileKind::unreadable;
        ::close(fd);
        return;
    }

    kind = kindOfMode(info.st_mode);
    if (kind != FileKind::regular)
    {
        ::close(fd);
        return;
    }

    // From here the object owns fd and the destructor closes it; the refusals above close it
    // themselves. The length is a snapshot taken at opening.
    descriptor = fd;
    length = static_cast<juce::int64>(info.st_size);
}

RegularFileInputStream::~RegularFileInputStream()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

juce::int64 RegularFileInputStream::getTotalLength()
{
    return descriptor >= 0 ? length : 0;
}

bool RegularFileInputStream::isExhausted()
{
    return descriptor < 0 || position >= length;
}

int RegularFileInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (descriptor < 0 || maxBytesToRead <= 0)
        return 0;

    auto* dest = static_cast<char*>(destBuffer);
    int total = 0;
    // One pread() may deliver less than asked, so the loop goes on until the request is filled. A
    // short count thus tells the caller that nothing more could be read, which readRegularFile()
    // relies on to stop.
    while (total < maxBytesToRead)
    {
        // pread() takes its offset from position and leaves the descriptor's own offset alone,
        // which is why setPosition() needs no system call.
        const auto got = ::pread(descriptor, dest + total, static_cast<size_t>(maxBytesToRead - total),
                                 static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<int>(got);
        position += got;
    }
    return total;
}

juce::int64 RegularFileInputStream::getPosition()
{
    return position;
}

bool RegularFileInputStream::setPosition(juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

FileContents readRegularFile(const juce::File& file, juce::int64 maxBytes)
{
    FileContents contents;
    RegularFileInputStream stream(file);
    contents.kind = stream.getKind();
    if (!stream.openedOk())
    {
        contents.error = describe(contents.kind);
        return contents;
    }

    // Read to the end, not to the size the file had when opened: a file that grows while
    // it is read, or a special file that says 0, is still held to the cap.
    juce::MemoryBlock data;
    juce::int64 total = 0;
    // The extra byte tells a full file from one that is too large. With maxBytes 100000 the limit
    // is 100001, read as 65536 and then 34465 bytes: a file of exactly 100000 ends one byte short
    // and is accepted, while a longer one reaches 100001 and is refused.
    const juce::int64 limit = std::max<juce::int64>(0, maxBytes) + 1;
    for (;;)
    {
        const int chunk = static_cast<int>(std::min<juce::int64>(64 * 1024, limit - total));
        if (chunk <= 0)
            break;
        // The block grows with what has been read, so a large cap costs no memory for a small
        // file.
        data.setSize(static_cast<size_t>(total + chunk));
        const int got = stream.read(static_cast<char*>(data.getData()) + total, chunk);
        total += got;
        if (got < chunk)
            break;
    }
    // Cuts off the part of the last chunk that read() did not fill.
    data.setSize(static_cast<size_t>(total));

    if (total > maxBytes)
    {
        contents.tooLarge = true;
        contents.error = "is larger than " + juce::File::descriptionOfSizeInBytes(maxBytes);
        return contents;
    }

    contents.data = std::move(data);
    return contents;
}
} // namespace amp_io
