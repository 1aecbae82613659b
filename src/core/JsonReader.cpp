/*
 * Turns JSON text into a juce::var tree by letting the nlohmann SAX parser drive a builder. An
 * opening bracket pushes a frame, a value goes into the top frame, and a closing bracket pops the
 * finished container into its parent or, at the outermost level, into the root. The first broken
 * rule stops the parse, and its message becomes the Result.
 */
#include "JsonReader.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
using Json = nlohmann::json;

/** Receives the parser's events and builds the value on a stack of its own, so the
    nesting depth costs heap, never call stack. Returning false from an event stops
    the parser at once.
*/
class VarBuilder
{
public:
    explicit VarBuilder (const JsonReader::Limits& l)
        : limits (l) {}

    bool null() { return add (juce::var()); }
    bool boolean (bool value) { return add (value); }

    bool number_integer (Json::number_integer_t value)
    {
        // As the framework's parser: int while the magnitude fits in 31 bits.
        if (value > -2147483648LL && value < 2147483648LL)
            return add ((int) value);

        return add ((juce::int64) value);
    }

    bool number_unsigned (Json::number_unsigned_t value)
    {
        if (value < 2147483648ULL)
            return add ((int) value);

        // 9223372036854775807 still becomes an int64; 9223372036854775808 goes on to the double
        // below.
        if (value <= (Json::number_unsigned_t) std::numeric_limits<juce::int64>::max())
            return add ((juce::int64) value);

        return add ((double) value); // past int64: the nearest double, as any larger integer
    }

    bool number_float (Json::number_float_t value, const Json::string_t&) { return add (value); }

    bool string (Json::string_t& text)
    {
        if (! holdsNoNul (text))
            return fail ("a string holds the character U+0000");

        return add (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }

    bool binary (Json::binary_t&) { return fail ("binary data is no JSON"); }

    bool start_object (std::size_t) { return open (juce::var (new juce::DynamicObject())); }
    bool start_array (std::size_t) { return open (juce::var (juce::Array<juce::var>())); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key (Json::string_t& name)
    {
        // Counted before the test, so with a limit of 1000 the 1001st key fails, even if it
        // repeats an earlier one.
        if (++stack.back().members > limits.maxMembersPerObject)
            return fail ("an object with more than " + juce::String (limits.maxMembersPerObject) + " members");

        // Only the first sighting of a name in the document counts. This test must stay ahead of
        // the Identifier made below, so that a refused name never reaches the global pool.
        if (names.insert (name).second && (int) names.size() > limits.maxDistinctNames)
            return fail ("more than " + juce::String (limits.maxDistinctNames) + " different member names");

        if (name.empty())
            return fail ("a member name is empty");

        if (! holdsNoNul (name))
            return fail ("a member name holds the character U+0000");

        // Kept in the object's own frame: while a nested container is being filled above it, the
        // name waits here until close() adds that container.
        stack.back().pendingName = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
        return true;
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        // Syntax errors and numbers out of range, such as 1e999, both arrive here, hence the
        // common exception base.
        return fail (e.what());
    }

    juce::var root;
    juce::String error;

private:
    struct Frame
    {
        juce::var container; // an array or a DynamicObject
        juce::Identifier pendingName; // objects: the name the next value belongs to
        int members = 0;
    };

    static bool holdsNoNul (const Json::string_t& text)
    {
        // Searches the whole stored length, since a decoded escape can put a zero byte in the
        // middle of the text.
        return std::memchr (text.data(), 0, text.size()) == nullptr;
    }

    bool fail (const juce::String& message)
    {
        if (error.isEmpty())
            error = message;

        return false;
    }

    bool add (juce::var value)
    {
        // A bare 42 or "text" ends here, because no container is open yet.
        if (stack.empty())
            return fail ("the top-level value is not an object or an array");

        auto& top = stack.back();

        if (auto* array = top.container.getArray())
            array->add (std::move (value));
        else
            top.container.getDynamicObject()->setProperty (top.pendingName, std::move (value));

        return true;
    }

    bool open (juce::var container)
    {
        // The size is taken before the push: with maxDepth 64, the 64th level opens and the 65th
        // is refused.
        if ((int) stack.size() >= limits.maxDepth)
            return fail ("nested deeper than " + juce::String (limits.maxDepth) + " levels");

        stack.push_back ({ std::move (container), {}, 0 });
        return true;
    }

    bool close()
    {
        // Moved out before the pop destroys the frame; after it, the top of the stack is the
        // parent that add() must fill.
        auto finished = std::move (stack.back().container);
        stack.pop_back();

        if (stack.empty())
        {
            root = std::move (finished);
            return true;
        }

        return add (std::move (finished));
    }

    // A reference, so the limits must outlive the builder; parse() uses both within one call.
    const JsonReader::Limits& limits;
    std::vector<Frame> stack;
    std::unordered_set<std::string> names;
};
} // namespace

juce::Result JsonReader::parse (const void* data, size_t size, juce::var& result, const Limits& limits)
{
    result = juce::var();

    // The fixed bound of 1073741824 bytes holds whatever the caller's limit, and keeps the text
    // lengths within the int casts in the builder.
    if (size > limits.maxBytes || size > ((size_t) 1 << 30))
        return juce::Result::fail ("longer than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    const auto* first = static_cast<const char*> (data);
    VarBuilder builder (limits);

    // strict: nothing but white space may follow the top-level value.
    if (! Json::sax_parse (first, first + size, &builder, nlohmann::json::input_format_t::json, true, false))
        return juce::Result::fail (builder.error.isNotEmpty() ? builder.error : juce::String ("not JSON"));

    if (builder.root.isVoid())
        return juce::Result::fail ("the top-level value is not an object or an array");

    result = std::move (builder.root);
    return juce::Result::ok();
}

juce::Result JsonReader::parse (const juce::String& text, juce::var& result, const Limits& limits)
{
    // The byte count leaves out the terminating zero, which the strict parser would refuse as
    // trailing input.
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, limits);
}
