#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Reading and finding files that come from outside the program (sets, settings) so
    that nothing but a regular file is ever opened: a FIFO, a device, a socket or a
    folder is refused at once with a message that says which, and never blocks.

    POSIX file calls. Stateless: any thread.
*/
struct RegularFile
{
    /** Reads the whole of a regular file of at most `maxBytes` bytes into `content`.
        The file is checked (stat) before it is opened, opened without blocking and
        checked again on the open descriptor, so a file swapped for a FIFO in between
        cannot hang the read either. On failure `content` is empty and the Result says
        why in words that follow "cannot read ...: ", such as "it is a FIFO (a named
        pipe), not a file" or "it does not exist".
    */
    static juce::Result read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content);

    /** True when `read` failed because there is nothing at that name. */
    static bool isMissing (const juce::Result& readResult);

    /** True when `read` failed because the file is longer than it may be. */
    static bool isTooLong (const juce::Result& readResult);

    /** What a file of this type (a stat mode) is, when it is not a regular file: "a
        folder", "a device", "a FIFO (a named pipe)", "a socket"; empty for a regular file.
    */
    static juce::String describeNonRegular (unsigned int mode);

    /** The file that `file` names once every symbolic link in its last part is followed
        (a link to a link, relative or absolute), whether or not that file exists. Fails
        on a loop of links or a chain longer than 40.
    */
    static juce::Result followLinks (const juce::File& file, juce::File& resolved);
};
