#include "AtomicFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false; // EFBIG past a file size limit, ENOSPC, EDQUOT, EIO...

        data += written;
        size -= (size_t) written;
    }

    return true;
}

/** Makes a rename in the folder last. A folder that cannot be opened for reading (no
    read permission) or a file system that cannot flush folders (EINVAL) leaves nothing
    more to do; a failing flush (EIO) is a failure.
*/
bool syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return true;

    const bool synced = ::fsync (fd) == 0 || errno == EINVAL;
    ::close (fd);
    return synced;
}
} // namespace

juce::File AtomicFileWriter::temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}

bool AtomicFileWriter::replaceContent (const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    const auto targetPath = target.getFullPathName();
    const auto temporary = temporaryFileFor (target).getFullPathName();

    // A leftover of a killed save, or anything else under that name, goes first; the
    // new file is then created afresh, so a link there cannot redirect the write.
    ::unlink (temporary.toRawUTF8());

    const int fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (fd < 0)
        return false;

    struct stat existing;

    if (::stat (targetPath.toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        (void) ::fchmod (fd, existing.st_mode & 07777);

    bool written = writeAll (fd, static_cast<const char*> (data), size) && ::fsync (fd) == 0;
    written = (::close (fd) == 0) && written;

    if (! written || ::rename (temporary.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        ::unlink (temporary.toRawUTF8());
        return false;
    }

    return syncFolder (target.getParentDirectory());
}
