/*
 * Reads a file into memory through POSIX calls, checking its type and size on the open descriptor
 * before the first read. Each failure becomes a line of text that starts with the path.
 */
#include "RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amp_render
{
namespace
{
/** Closes the descriptor when it goes. */
struct Descriptor
{
    explicit Descriptor(int fileDescriptor) : fd(fileDescriptor) { }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd;
};
} // namespace

// The contents of data count only when the returned text is empty, since an error during reading
// can leave it partly filled.
std::string readRegularFile(const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data)
{
    const auto path = file.getFullPathName().toStdString();
    const auto problem = [&](const std::string& why) { return path + ": " + why; };

    // Without blocking: opening a FIFO with no writer would wait for one.
    const Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.fd < 0)
        return problem(errno == ENOENT ? "no such file"
                                       : std::string("cannot be read (") + std::strerror(errno) + ")");

    struct stat status
    {
    };
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(descriptor.fd, &status) != 0)
        return problem(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (S_ISDIR(status.st_mode))
        return problem("is a folder");
    if (!S_ISREG(status.st_mode))
        return problem("is not a regular file");
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxBytes)
        return problem("is larger than " + std::to_string(maxBytes / 1024) + " KiB");

    data.setSize(static_cast<size_t>(status.st_size));
    std::size_t done = 0;
    // A read may return less than was asked for, so the loop goes on until one returns 0. A file
    // of 10 bytes may take one read of 10, then one into spare that returns 0 and ends the loop.
    // An empty file starts with the spare byte.
    while (true)
    {
        // One byte more than expected is asked for, to notice a file that grew meanwhile.
        char spare = 0;
        const bool atEnd = done == data.getSize();
        auto* into = atEnd ? &spare : static_cast<char*>(data.getData()) + done;
        const auto wanted = atEnd ? std::size_t { 1 } : data.getSize() - done;
        const auto got = ::read(descriptor.fd, into, wanted);
        if (got < 0)
        {
            // A signal interrupted the call before any data arrived, so the same read is repeated.
            if (errno == EINTR)
                continue;
            return problem(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        if (got == 0)
            break;
        if (atEnd)
            return problem("grew while it was read");
        done += static_cast<std::size_t>(got);
    }
    // Trims the block if the file turned out shorter than its reported size.
    data.setSize(done);
    return {};
}
} // namespace amp_render
