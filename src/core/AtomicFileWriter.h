#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Replaces a file's whole content so that the file holds either its old content or
    the new one, never a part, and reports honestly which.

    The bytes go to a temporary file in the target's folder named after the target
    (`temporaryFileFor`), every write is checked, the file is flushed to the disk
    (fsync) and renamed over the target, and the folder is flushed so the new name
    lasts. A temporary file left behind by a save that was killed part way is the
    same name, so the next save of that target replaces it; a link placed there is
    removed, never followed. A replaced file keeps its permission bits.

    POSIX file calls. Message thread (any thread that does not write the same target).
*/
struct AtomicFileWriter
{
    /** Writes `size` bytes as the target's new content. False on any failure: the target
        is then unchanged byte for byte and no temporary file is left. (Only when
        flushing the folder fails after the rename, an I/O error, is the new content in
        place and the result still false: its name may not survive a power loss.)
    */
    static bool replaceContent (const juce::File& target, const void* data, size_t size);

    /** The temporary file of a target: ".<name>.saving" beside it. */
    static juce::File temporaryFileFor (const juce::File& target);
};
