// The strict reader of outside JSON: the framework's values for ordinary text, a clear
// refusal for everything else, and no recursion, overflow or unbounded cost.

#include "core/JsonReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <pthread.h>
#include <string>

namespace
{
/** Same kind and same value, all the way down (an int is not an int64 or a double). */
::testing::AssertionResult sameValue (const juce::var& a, const juce::var& b, const juce::String& path = "$")
{
    const auto kind = [] (const juce::var& v)
    {
        return v.isVoid() ? "void" : v.isBool() ? "bool"
                                 : v.isInt()    ? "int"
                                 : v.isInt64()  ? "int64"
                                 : v.isDouble() ? "double"
                                 : v.isString() ? "string"
                                 : v.isArray()  ? "array"
                                 : v.isObject() ? "object"
                                                : "other";
    };

    // The kinds are settled first because the code below relies on them: once a is known to be an
    // array or an object, b is used as one without a check for null. Making one side a String
    // compares the text and not two pointers.
    if (juce::String (kind (a)) != kind (b))
        return ::testing::AssertionFailure() << path << ": " << kind (a) << " vs " << kind (b);

    if (auto* x = a.getArray())
    {
        auto* y = b.getArray();
        if (x->size() != y->size())
            return ::testing::AssertionFailure() << path << ": " << x->size() << " vs " << y->size() << " elements";
        // The path grows with each level, so a difference in the second element of {"a": [1, 2]}
        // is reported at $.a[1].
        for (int i = 0; i < x->size(); ++i)
            if (auto r = sameValue (x->getReference (i), y->getReference (i), path + "[" + juce::String (i) + "]"); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }

    if (auto* x = a.getDynamicObject())
    {
        auto& p = x->getProperties();
        auto& q = b.getDynamicObject()->getProperties();
        if (p.size() != q.size())
            return ::testing::AssertionFailure() << path << ": " << p.size() << " vs " << q.size() << " members";
        for (int i = 0; i < p.size(); ++i)
        {
            // Members are matched by position, so the names must come in the same order and not
            // merely be the same set.
            if (p.getName (i) != q.getName (i))
                return ::testing::AssertionFailure() << path << ": member " << i << " is " << p.getName (i).toString() << " vs " << q.getName (i).toString();
            if (auto r = sameValue (p.getValueAt (i), q.getValueAt (i), path + "." + p.getName (i).toString()); ! r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }

    // For doubles, 0.0 == -0.0 holds, so the sign bit is compared as well; otherwise a reader that
    // drops the minus of -0.0 would pass.
    const bool equal = a.isDouble() ? (double) a == (double) b && std::signbit ((double) a) == std::signbit ((double) b)
                                    : a == b && a.toString() == b.toString();
    if (! equal)
        return ::testing::AssertionFailure() << path << ": " << a.toString() << " vs " << b.toString();
    return ::testing::AssertionSuccess();
}

// Hands over the length along with the bytes, so a NUL inside the text reaches the parser as
// content and does not cut the text short.
juce::Result read (const std::string& text, juce::var& result, JsonReader::Limits limits = {})
{
    return JsonReader::parse (text.data(), text.size(), result, limits);
}

/** Runs `work` on a thread with a 256 KiB stack, where a recursion per level would end the process. */
void onSmallStack (std::function<void()> work)
{
    // std::thread offers no way to choose the stack size, so the thread is made with pthreads
    // directly.
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 256 * 1024);
    pthread_t thread;
    // The thread gets the address of `work`, a parameter of this function. That stays valid
    // because the join below waits for the thread to finish. If the thread cannot be made, the
    // assertion returns before the join, as there is then nothing to join.
    ASSERT_EQ (pthread_create (
                   &thread, &attributes, [] (void* w) -> void*
                   {
                           (*static_cast<std::function<void()>*> (w))();
                           return nullptr; },
                   &work),
               0);
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
}

std::string repeated (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST (JsonReader, YieldsTheFrameworksValuesForOrdinaryJson)
{
    // The integers lie on both sides of the 32-bit limit and go up to the 64-bit one, where the
    // kind of the value may change. The expected kinds are not written down here: the loop below
    // takes them from the framework's own parser. The smallest int64, -9223372036854775808, is
    // left to the test of numbers further down.
    const char* documents[] = {
        "{}",
        "[]",
        " \t\r\n[ ] \n",
        R"({"version":"1.1","globalParameters":{"tempo":133.36999511718750,"syncOffsetMs":-0.30000001192092896},"voices":[{"midiChannel":16,"active":true,"sequence":[60,61,127],"gatePattern":[true,false]}]})",
        R"([0, -0, 1, -1, 2147483647, -2147483647, 2147483648, -2147483648, 9223372036854775807, -9223372036854775807])",
        R"([1.5, -0.0, 1e3, 1E-3, -1.25e-3, 0.1, 123456789.125, 1.0e+20, 2.5e-300])",
        R"([true, false, null, [null], {"a": null}])",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"esc": "\" \\ \/ \b \f \n \r \t \u00e9 \u20ac \u001f \u007f", "raw": "é € 日本"})",
        R"({"nested": {"deeper": {"deepest": [[[{"x": [1, {"y": "z"}]}]]]}}})",
        "{\"tabs\"\t:\t[1\t,\t2]\r\n}",
    };

    for (auto* text : documents)
    {
        SCOPED_TRACE (text);
        juce::var ours, framework;
        ASSERT_TRUE (JsonReader::parse (juce::String::fromUTF8 (text), ours, {}).wasOk());
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text), framework).wasOk());
        EXPECT_TRUE (sameValue (ours, framework));
    }
}

TEST (JsonReader, JoinsSurrogatePairsAndSkipsAByteOrderMark)
{
    juce::var value;
    // The text starts with the three bytes of the UTF-8 mark. The first string spells its last
    // character as two escapes: d83c gives 0x3c << 10 = 0xf000, dfb9 gives 0x1b9, and with 0x10000
    // added that is U+1F3B9. The second string holds the same character as four raw bytes, so both
    // must come out equal.
    ASSERT_TRUE (read ("\xEF\xBB\xBF[\"Keys \\ud83c\\udfb9\", \"Keys \xF0\x9F\x8E\xB9\"]", value).wasOk());
    const auto keys = juce::String::fromUTF8 ("Keys \xF0\x9F\x8E\xB9");
    EXPECT_EQ (value[0].toString(), keys);
    EXPECT_EQ (value[0].toString().length(), 6) << "one character, not two halves";
    EXPECT_EQ (value[1].toString(), keys);
}

TEST (JsonReader, ReadsEveryNumberWithoutOverflow)
{
    juce::var value;
    // The largest int64 is 9223372036854775807: the 19 digits of the first number stay below it,
    // the 20 digits of the second do not, so that one becomes a double. The third is the smallest
    // int64 and the fourth is one beyond it. The fifth is 2 to the power of 64, which would wrap
    // to 0 in a 64-bit sum. 1e-400 is too small for a double and gives 0, and the last is 1e-30
    // times 1e300.
    ASSERT_TRUE (read ("[5555555555555555555, 55555555555555555555, -9223372036854775808, -9223372036854775809, "
                       "18446744073709551616, 1e308, 1e-400, 0.000000000000000000000000000001e+300]",
                       value)
                     .wasOk());
    EXPECT_TRUE (value[0].isInt64());
    EXPECT_EQ ((juce::int64) value[0], 5555555555555555555LL);
    EXPECT_TRUE (value[1].isDouble());
    EXPECT_DOUBLE_EQ ((double) value[1], 5.5555555555555555555e19);
    EXPECT_EQ ((juce::int64) value[2], std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (value[3].isDouble());
    EXPECT_TRUE (value[4].isDouble());
    EXPECT_EQ ((double) value[5], 1e308);
    EXPECT_EQ ((double) value[6], 0.0);
    EXPECT_DOUBLE_EQ ((double) value[7], 1e270);

    // A long run of digits in an exponent or a mantissa: read, or refused as too large.
    for (auto text : { "[1e" + std::string (100000, '9') + "]", "[1e-" + std::string (100000, '9') + "]", "[" + std::string (60000, '7') + "]" })
    {
        // Either outcome will do, as long as the call comes back with a double or with a message.
        // An exponent of 100000 digits would overflow an int if its digits were simply summed up.
        const auto result = read (text, value);
        EXPECT_TRUE (result.wasOk() ? value[0].isDouble() : result.getErrorMessage().isNotEmpty());
    }
}

TEST (JsonReader, RefusesWhatIsNotStrictJson)
{
    struct Case
    {
        const char* name;
        std::string text;
    };

    // The two texts with raw NULs are built with an explicit length, since a string made from the
    // literal alone would end at the first NUL. Among the byte sequences, C0 AE is '.' (0x2E)
    // spread over two bytes, ED A0 80 decodes to the surrogate U+D800, and F4 90 80 80 decodes to
    // 0x110000, one past the last code point.
    const Case cases[] = {
        { "empty", "" },
        { "white space only", " \n " },
        { "a top-level number", "5" },
        { "a top-level string", "\"text\"" },
        { "a top-level null", "null" },
        { "single-quoted string", "['text']" },
        { "single-quoted name", "{'a': 1}" },
        { "the single-quote crash", "['\"', " + std::string (100000, '[') },
        { "unquoted name", "{a: 1}" },
        { "comment", "[1 /* one */]" },
        { "line comment", "[1] // one" },
        { "trailing comma in an array", "[1,]" },
        { "trailing comma in an object", "{\"a\":1,}" },
        { "text after the value", "{} x" },
        { "a second value", "[] []" },
        { "unclosed", "{\"version\": " },
        { "leading zero", "[01]" },
        { "plus sign", "[+1]" },
        { "sign apart", "[- 5]" },
        { "hexadecimal", "[0x10]" },
        { "bare fraction", "[.5]" },
        { "NaN", "[NaN]" },
        { "Infinity", "[Infinity]" },
        { "too large a double", "[1e999]" },
        { "too large a negative double", "[-1e999]" },
        { "the framework's \\a escape", "[\"\\a\"]" },
        { "unknown escape", "[\"\\x41\"]" },
        { "raw control character", "[\"a\tb\"]" },
        { "lone high surrogate escape", "[\"\\ud800\"]" },
        { "lone low surrogate escape", "[\"\\udc00\"]" },
        { "reversed surrogate pair", "[\"\\udfb9\\ud83c\"]" },
        { "overlong '.'", "[\"\xC0\xAE\"]" },
        { "overlong three bytes", "[\"\xE0\x80\xAE\"]" },
        { "UTF-8 surrogate", "[\"\xED\xA0\x80\"]" },
        { "past U+10FFFF", "[\"\xF4\x90\x80\x80\"]" },
        { "stray continuation byte", "[\"\x80\"]" },
        { "truncated sequence", "[\"\xE2\x82\"]" },
        { "byte 0xFF", "[\"\xFF\"]" },
        { "UTF-16 text", std::string ("\xFF\xFE[\0]\0", 6) },
        { "NUL in a string", "[\"a\\u0000b\"]" },
        { "NUL in a name", "{\"a\\u0000\": 1}" },
        { "empty name", "{\"\": 1}" },
        { "raw NUL", std::string ("[1\0]", 4) },
    };

    for (const auto& c : cases)
    {
        // Starts with something other than void, so that the last check proves a refusal clears
        // the result and does not just leave it alone.
        juce::var value = 1;
        const auto result = read (c.text, value);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.name;
        EXPECT_TRUE (value.isVoid()) << c.name;
    }
}

TEST (JsonReader, LimitsDepthMembersAndLengthWithoutRecursing)
{
    JsonReader::Limits limits;
    limits.maxDepth = 4;
    limits.maxMembersPerObject = 2;
    limits.maxDistinctNames = 3;
    limits.maxBytes = 40;
    juce::var value;

    // Four levels are exactly the limit. Objects count like arrays: the next line nests array,
    // object, array, object, which is four again, while the two refused texts after it each have a
    // fifth level.
    EXPECT_TRUE (read ("[[[[]]]]", value, limits).wasOk());
    EXPECT_TRUE (read ("[{\"a\":[{}]}]", value, limits).wasOk());
    EXPECT_TRUE (read ("[[[[[]]]]]", value, limits).getErrorMessage().contains ("deeper than 4"));
    EXPECT_TRUE (read ("[{\"a\":[{\"b\":[]}]}]", value, limits).failed());

    // Five members are fine here, as no object has more than two. Names repeated in another object
    // are not counted again, so a, b and c make exactly three different ones.
    EXPECT_TRUE (read ("[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"c\":5}]", value, limits).wasOk());
    EXPECT_TRUE (read ("[{\"a\":1,\"b\":2,\"c\":3}]", value, limits).getErrorMessage().contains ("more than 2 members"));
    EXPECT_TRUE (read ("{\"a\":1,\"a\":2,\"a\":3}", value, limits).failed()) << "a repeated name counts too";
    // Each object keeps to its two members, so only d, the fourth different name, can be the cause
    // of the refusal.
    EXPECT_TRUE (read ("[{\"a\":1,\"b\":2},{\"c\":3,\"d\":4}]", value, limits).getErrorMessage().contains ("more than 3 different"));

    // Two brackets and two quotes around 36 letters make exactly 40 bytes, the limit; the 37th
    // letter makes 41.
    EXPECT_TRUE (read ("[\"" + std::string (36, 'x') + "\"]", value, limits).wasOk());
    EXPECT_TRUE (read ("[\"" + std::string (37, 'x') + "\"]", value, limits).getErrorMessage().contains ("longer"));

    // Deep nesting of every kind is refused at once, on a thread with a small stack too.
    const std::string deep[] = {
        std::string (100000, '['),
        repeated ("[", 100000) + repeated ("]", 100000),
        repeated ("{\"a\":", 100000) + "1" + std::string (100000, '}'),
        repeated ("[{\"a\":", 50000),
    };

    for (auto& text : deep)
    {
        // Declared out here because the work returns nothing; it is read only after onSmallStack()
        // has joined the thread. The longest of the texts, the objects that are closed again, has
        // 600001 bytes and stays below the 1048576 allowed, so it is the depth that refuses it and
        // not the length.
        juce::Result result = juce::Result::ok();
        onSmallStack ([&]
                      { result = JsonReader::parse (text.data(), text.size(), value, { 1 << 20, 256, 1000, 10000 }); });
        EXPECT_TRUE (result.getErrorMessage().contains ("deeper than 256"));
        EXPECT_TRUE (value.isVoid());
    }
}

TEST (JsonReader, TakesTheCostliestDocumentsWithinASetFilesLimits)
{
    // The costliest megabytes within a set file's limits: every different name a
    // document may hold; full objects, each name searched among a thousand; tiny
    // arrays. All are read; what they cost is pelmora-bench-load's to measure.
    std::string names = "[";
    // A new object starts at every thousandth name: "{" at 0, "},{" at 1000, 2000 and so on. That
    // makes ten objects of 1000 members with 10000 different names, exactly at both limits.
    for (int i = 0; i < 10000; ++i)
        names += std::string (i % 1000 == 0 ? (i > 0 ? "},{" : "{") : ",") + "\"name" + std::to_string (i) + "\":0";
    names += "}]";

    std::string object = "{";
    for (int i = 0; i < 1000; ++i)
        object += (i > 0 ? ",\"m" : "\"m") + std::to_string (i) + "\":0";
    object += "}";
    std::string objects = "[" + object;
    // Adds copies for as long as one more fits. The 2 stands for the comma before the copy and the
    // bracket that closes the array, so the finished text stays below 1 << 20 bytes. The copies
    // share their names, so there are only 1000 different ones.
    while (objects.size() + object.size() + 2 < (1 << 20))
        objects += "," + object;
    objects += "]";

    // 349000 times three bytes, plus the opening bracket and the last "[]]", is 1047004 bytes,
    // just under the limit of 1048576.
    std::string arrays = "[" + repeated ("[],", 349000) + "[]]";

    for (auto* text : { &names, &objects, &arrays })
    {
        juce::var value;
        ASSERT_TRUE (JsonReader::parse (text->data(), text->size(), value, { 1 << 20, 256, 1000, 10000 }).wasOk());
        EXPECT_TRUE (value.isArray());
    }
}
