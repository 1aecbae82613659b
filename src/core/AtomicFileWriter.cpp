#include "AtomicFileWriter.h"

#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::Result failWithErrno (int error)
{
    return juce::Result::fail (juce::String (std::strerror (error)).toLowerCase());
}

/** An OutputStream over a file descriptor that remembers its first failed write. */
class DescriptorStream final : public juce::OutputStream
{
public:
    explicit DescriptorStream (int descriptor)
        : fd (descriptor) {}

    bool write (const void* data, size_t size) override
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0 && error == 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                // EFBIG past a file size limit, ENOSPC, EDQUOT, EIO...
                error = written < 0 ? errno : EIO;
                break;
            }

            bytes += written;
            size -= (size_t) written;
            position += written;
        }

        return error == 0;
    }

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64) override { return false; }

    int error = 0;

private:
    int fd;
    juce::int64 position = 0;
};

/** Makes a rename in the folder last. A folder that cannot be opened for reading (no
    read permission) or a file system that cannot flush folders (EINVAL) leaves nothing
    more to do; a failing flush (EIO) is a failure.
*/
juce::Result syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return juce::Result::ok();

    const auto error = ::fsync (fd) == 0 ? 0 : errno;
    ::close (fd);
    return error == 0 || error == EINVAL ? juce::Result::ok() : failWithErrno (error);
}

/** Creates a new file of a short random name in `folder`; -1 with errno on failure. */
int createTemporary (const juce::File& folder, juce::String& path)
{
    juce::Random random;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        juce::String name (AtomicFileWriter::temporaryPrefix);

        for (int i = 0; i < 8; ++i)
            name << "abcdefghijklmnopqrstuvwxyz0123456789"[random.nextInt (36)];

        path = folder.getChildFile (name).getFullPathName();

        // 0666 less the umask, as any new file; O_EXCL|O_NOFOLLOW: never through a link.
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}
} // namespace

juce::Result AtomicFileWriter::checkTarget (const juce::File& target, juce::File& written)
{
    if (target == juce::File())
        return juce::Result::fail ("no file was named");

    if (const auto followed = RegularFile::followLinks (target, written); followed.failed())
        return followed;

    struct stat info;

    if (::stat (written.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISREG (info.st_mode) ? juce::Result::ok()
                                      : juce::Result::fail ("it is " + RegularFile::describeNonRegular (info.st_mode) + ", not a file");

    if (errno != ENOENT)
        return failWithErrno (errno);

    if (! written.getParentDirectory().isDirectory())
        return juce::Result::fail ("the folder does not exist");

    return juce::Result::ok();
}

juce::Result AtomicFileWriter::replaceContent (const juce::File& target, const void* data, size_t size)
{
    return replace (target, [data, size] (juce::OutputStream& out)
                    { return out.write (data, size); });
}

juce::Result AtomicFileWriter::replace (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    juce::File file;

    if (const auto checked = checkTarget (target, file); checked.failed())
        return checked;

    const auto targetPath = file.getFullPathName();
    juce::String temporary;
    const int fd = createTemporary (file.getParentDirectory(), temporary);

    if (fd < 0)
        return failWithErrno (errno);

    struct stat existing;

    if (::stat (targetPath.toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        (void) ::fchown (fd, existing.st_uid, existing.st_gid); // allowed to root only, mostly
        (void) ::fchmod (fd, existing.st_mode & 07777);
    }

    DescriptorStream out (fd);
    const bool produced = writeContent (out);
    auto error = out.error;

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error == 0 && produced && ::rename (temporary.toRawUTF8(), targetPath.toRawUTF8()) != 0)
        error = errno;

    if (error != 0 || ! produced)
    {
        ::unlink (temporary.toRawUTF8());
        return error != 0 ? failWithErrno (error) : juce::Result::fail ("the content could not be made");
    }

    return syncFolder (file.getParentDirectory());
}
