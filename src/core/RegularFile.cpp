#include "RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const missing = "it does not exist";
const char* const tooLong = "it is longer than ";

juce::Result failWithErrno (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return juce::Result::fail (missing);

    return juce::Result::fail (juce::String (std::strerror (error)).toLowerCase());
}

/** The folder that holds `file`, with its own links resolved, so that ".." in a
    relative link means what it means to the system.
*/
juce::File physicalFolderOf (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    char* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);

    if (real == nullptr)
        return folder;

    const juce::File physical (juce::String::fromUTF8 (real));
    ::free (real);
    return physical;
}

juce::Result refuseType (unsigned int mode)
{
    return juce::Result::fail ("it is " + RegularFile::describeNonRegular (mode) + ", not a file");
}
} // namespace

juce::String RegularFile::describeNonRegular (unsigned int mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISFIFO (mode))
        return "a FIFO (a named pipe)";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

bool RegularFile::isMissing (const juce::Result& readResult)
{
    return readResult.getErrorMessage() == missing;
}

bool RegularFile::isTooLong (const juce::Result& readResult)
{
    return readResult.getErrorMessage().startsWith (tooLong);
}

juce::Result RegularFile::read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    if (file == juce::File())
        return juce::Result::fail (missing);

    const auto path = file.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0)
        return failWithErrno (errno);

    if (! S_ISREG (info.st_mode))
        return refuseType (info.st_mode);

    // O_NONBLOCK: should the name become a FIFO after the check, the open still
    // returns at once, and the check on the descriptor below refuses it.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return failWithErrno (errno);

    const auto closing = [fd]
    { ::close (fd); };

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const auto result = refuseType (info.st_mode);
        closing();
        return result;
    }

    // The size from stat may be out of date (a file still being written): read to the
    // end, at most one buffer past the limit.
    char buffer[16384];
    size_t total = 0;

    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        if (got < 0)
        {
            const auto error = errno;
            closing();
            content.reset();
            return failWithErrno (error);
        }

        if (got == 0)
            break;

        total += (size_t) got;

        if (total > maxBytes)
        {
            closing();
            content.reset();
            return juce::Result::fail (tooLong + juce::String ((juce::int64) maxBytes) + " bytes");
        }

        content.append (buffer, (size_t) got);
    }

    closing();
    return juce::Result::ok();
}

juce::Result RegularFile::followLinks (const juce::File& file, juce::File& resolved)
{
    auto current = file;

    for (int hops = 0; hops <= 40; ++hops)
    {
        const auto path = current.getFullPathName();
        struct stat info;

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
        {
            resolved = current;
            return juce::Result::ok();
        }

        char target[4096];
        const auto length = ::readlink (path.toRawUTF8(), target, sizeof (target) - 1);

        if (length < 0)
            return failWithErrno (errno);

        target[length] = 0;
        const auto named = juce::String::fromUTF8 (target, (int) length);

        // A relative link is relative to the folder that holds it.
        current = named.startsWithChar ('/') ? juce::File (named) : physicalFolderOf (current).getChildFile (named);
    }

    return juce::Result::fail ("it is a loop of symbolic links");
}
