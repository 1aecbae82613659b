#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    The one reader of JSON that comes from outside the program: set files and the
    version manifest.

    It reads strict JSON (RFC 8259) in strict UTF-8 and builds the `juce::var` values
    the framework's own parser builds for the same text: objects as DynamicObjects
    (a repeated name keeps its first place and its last value), arrays, strings,
    true and false, null as a void var, integers as int when they fit in 31 bits and
    as int64 otherwise, other numbers as double. Unlike the framework's parser it
    never recurses, reads every number without overflow, joins a surrogate-pair
    escape into one character, and stops with a clear message:

    - when the text is not JSON: single-quoted strings, comments, trailing commas,
      anything after the top-level value, a lone surrogate escape, a malformed or
      overlong UTF-8 sequence;
    - when the top-level value is not an object or an array (as the framework's parser);
    - when a number does not fit in a double (such as 1e999);
    - when a string or a name holds the character U+0000, or a name is empty: a
      juce::String cannot hold the one, an Identifier cannot be the other;
    - when the input passes one of its `Limits`.

    A leading UTF-8 byte order mark is skipped. Memory and time are linear in the
    length of the input. Stateless: any thread.
*/
struct JsonReader
{
    /** What a document may hold. The defaults suit small documents such as the manifest. */
    struct Limits
    {
        /** Longer input is refused without being read. At most 1 GiB. */
        size_t maxBytes = 64 * 1024;

        /** Arrays and objects nested deeper than this are refused; the top level is depth 1. */
        int maxDepth = 64;

        /** Members of one object, a repeated name included: the framework finds a
            member by a linear search, so each one costs up to this many steps.
        */
        int maxMembersPerObject = 1000;

        /** Different member names in the whole document: each becomes an Identifier in
            the framework's global pool, which grows at a cost linear in its size.
        */
        int maxDistinctNames = 10000;
    };

    /** Parses `size` bytes of UTF-8 text. On success `result` holds the top-level object
        or array; on failure it is void and the Result says why.
    */
    static juce::Result parse (const void* data, size_t size, juce::var& result, const Limits& limits);

    /** The same for text held in a String (read as its UTF-8 bytes). */
    static juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits);
};
