#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

/**
    Replaces a file's whole content so that the file holds either its old content or
    the new one, never a part, and reports honestly which.

    The target is a regular file or a new name. A symbolic link is followed (through
    any chain of links) and the file it names is replaced, the link kept; a folder, a
    device, a FIFO or a socket is refused and left untouched. The bytes go to a
    temporary file with a short unique name in the folder of the file replaced, so any
    name the file system accepts can be written; it is created afresh (never through a
    link), every write is checked, the file is flushed to the disk (fsync), closed and
    renamed over the target, and the folder is flushed so the new name lasts. A
    replaced file keeps its permission bits (and, where the writer may, its owner).

    POSIX file calls. Message thread, or any thread that does not write the same target.
*/
struct AtomicFileWriter
{
    /** Writes `size` bytes as the target's new content. On failure the target is
        unchanged byte for byte, no temporary file is left, and the Result says why in
        words that follow "cannot write ...: " ("it is a device, not a file", "no space
        left on device"). (Only when flushing the folder fails after the rename, an I/O
        error, is the new content in place and the result still a failure: its name may
        not survive a power loss.)
    */
    static juce::Result replaceContent (const juce::File& target, const void* data, size_t size);

    /** The same, for content written by `writeContent` to the stream it is given as it
        is made. The content is written only when `writeContent` returns true and every
        byte it wrote reached the file.
    */
    static juce::Result replace (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

    /** Checks, without writing, that `target` may be replaced: the file that would be
        written (the link followed) is a regular file or a new name in a folder that
        exists. On success `written` is that file.
    */
    static juce::Result checkTarget (const juce::File& target, juce::File& written);

    /** The prefix of every temporary file's name, followed by a few random characters. */
    static constexpr const char* temporaryPrefix = ".pelmora-";
};
