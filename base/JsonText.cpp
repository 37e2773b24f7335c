/*
 * Writes juce::var values as JSON text, either with two-space indentation or on one line, and
 * formats doubles so that most read back unchanged. It also guards JUCE's JSON parser: the text is
 * scanned outside string literals for overlong digit runs and for deep nesting, and only text
 * passing both checks reaches juce::JSON::parse. Any failure gives void and an optional message.
 */
#include "base/JsonText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace JsonText
{
namespace
{
    constexpr int indentSize = 2;

    void writeString (juce::MemoryOutputStream& out, const juce::String& s)
    {
        out << '"';
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\f': out << "\\f"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                case '\t': out << "\\t"; break;
                default:
                    if (c < 0x20)
                    {
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    }
                    else
                    {
                        char utf8[8] = {};
                        auto len = juce::CharPointer_UTF8 (utf8).getBytesRequiredFor (c);
                        juce::CharPointer_UTF8 dest (utf8);
                        dest.write (c);
                        out.write (utf8, len);
                    }
                    break;
            }
        }
        out << '"';
    }

    void newLine (juce::MemoryOutputStream& out, bool oneLine, int indent)
    {
        if (oneLine)
            return;
        out << '\n';
        out.writeRepeatedByte (' ', (size_t) indent);
    }

    void write (juce::MemoryOutputStream& out, const juce::var& v, int indent, bool oneLine)
    {
        // Types are tested in the order string, bool, integer, double, array, object; anything
        // else, void included, is written as null.
        if (v.isString())
        {
            writeString (out, v.toString());
        }
        else if (v.isBool())
        {
            out << ((bool) v ? "true" : "false");
        }
        else if (v.isInt() || v.isInt64())
        {
            out << juce::String ((juce::int64) v);
        }
        else if (v.isDouble())
        {
            auto d = (double) v;
            out << (std::isfinite (d) ? formatDouble (d) : juce::String ("null"));
        }
        else if (auto* array = v.getArray())
        {
            if (array->isEmpty())
            {
                out << "[]";
                return;
            }
            out << '[';
            for (int i = 0; i < array->size(); ++i)
            {
                // Each item starts a new line indented two spaces deeper than its bracket, and the
                // closing bracket goes back to the bracket's own indentation.
                newLine (out, oneLine, indent + indentSize);
                write (out, array->getReference (i), indent + indentSize, oneLine);
                if (i < array->size() - 1)
                    out << (oneLine ? ", " : ",");
            }
            newLine (out, oneLine, indent);
            out << ']';
        }
        else if (auto* object = v.getDynamicObject())
        {
            auto& props = object->getProperties();
            if (props.isEmpty())
            {
                out << "{}";
                return;
            }
            out << '{';
            for (int i = 0; i < props.size(); ++i)
            {
                newLine (out, oneLine, indent + indentSize);
                writeString (out, props.getName (i).toString());
                out << ": ";
                write (out, props.getValueAt (i), indent + indentSize, oneLine);
                if (i < props.size() - 1)
                    out << (oneLine ? ", " : ",");
            }
            newLine (out, oneLine, indent);
            out << '}';
        }
        else
        {
            out << "null";
        }
    }
}

juce::String formatDouble (double value)
{
    if (! std::isfinite (value))
        return "null";

    if (value == 0.0)
        value = 0.0; // drops the sign of -0.0

    // Whole numbers below 1e15 in size print with one decimal, so 3 gives 3.0 and -0.0 gives 0.0.
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
    {
        char buf[64];
        std::snprintf (buf, sizeof (buf), "%.1f", value);
        return buf;
    }

    // The shortest text that reads back as the same double, unless that needs an exponent or
    // more than 15 decimals; then fixed notation rounded to 15 decimals.
    char buf[400];
    // Tries precisions 1 to 17 and stops at the first that reads back exactly: 0.1 stops at 1,
    // while 1/3 needs 16 significant digits.
    for (int precision = 1; precision <= 17; ++precision)
    {
        std::snprintf (buf, sizeof (buf), "%.*g", precision, value);
        if (std::strtod (buf, nullptr) == value)
            break;
    }

    juce::String s (buf);
    const bool usable = ! s.containsAnyOf ("eE")
                        && (! s.containsChar ('.') || s.fromFirstOccurrenceOf (".", false, false).length() <= 15);
    // For example, 1/3 as 0.3333333333333333 has 16 decimals and becomes 0.333333333333333. 1e-7
    // prints as 1e-07 and becomes 0.0000001 once the trailing zeros are trimmed.
    if (! usable)
    {
        std::snprintf (buf, sizeof (buf), "%.15f", value);
        s = juce::String (buf).trimCharactersAtEnd ("0");
    }

    if (! s.containsChar ('.'))
        s << ".0";
    // For example, 1.5e20 is whole but too large for the first branch; it is left as
    // 150000000000000000000. after trimming and gains the final 0 here.
    if (s.endsWithChar ('.'))
        s << '0';
    if (s == "-0.0")
        s = "0.0"; // a tiny negative value rounded away
    return s;
}

juce::String quoted (const juce::String& text)
{
    juce::MemoryOutputStream out;
    writeString (out, text);
    return out.toUTF8();
}

juce::String toString (const juce::var& value, bool allOnOneLine)
{
    juce::MemoryOutputStream out;
    write (out, value, 0, allOnOneLine);
    return out.toUTF8();
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (auto& p : properties)
        o->setProperty (p.first, p.second);
    return juce::var (o);
}

juce::var array (std::initializer_list<juce::var> items)
{
    juce::Array<juce::var> a;
    for (auto& i : items)
        a.add (i);
    return juce::var (a);
}

namespace
{
    /** Calls fn with each character outside string literals (opening quotes included) until it
        returns false. */
    template <typename Fn>
    void forEachOutsideStrings (const juce::String& text, Fn&& fn)
    {
        // Only the opening quote of a string reaches fn. Characters inside, and the closing quote,
        // are skipped, and a backslash escapes the next character so that an escaped quote does
        // not end the string.
        bool inString = false, escaped = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            if (c == '"')
                inString = true;
            if (! fn (c))
                return;
        }
    }
}

int nestingDepth (const juce::String& text, int stopAbove)
{
    // Closers at depth zero are ignored. The scan stops as soon as the depth passes stopAbove, so
    // the result is then stopAbove + 1; [[{}]] gives 3.
    int depth = 0, deepest = 0;
    forEachOutsideStrings (text, [&] (juce::juce_wchar c)
    {
        if (c == '[' || c == '{')
        {
            deepest = juce::jmax (deepest, ++depth);
            return deepest <= stopAbove;
        }
        if ((c == ']' || c == '}') && depth > 0)
            --depth;
        return true;
    });
    return deepest;
}

bool hasOversizedNumber (const juce::String& text)
{
    bool afterPoint = false, found = false;
    int run = 0;
    forEachOutsideStrings (text, [&] (juce::juce_wchar c)
    {
        if (c >= '0' && c <= '9')
        {
            // A digit run right after a point is a fraction and may be any length. Runs in the
            // integer part and in exponents count, because any other character, e included, resets
            // afterPoint.
            found = ++run > maxNumberDigits && ! afterPoint;
            return ! found;
        }
        afterPoint = c == '.';
        run = 0;
        return true;
    });
    return found;
}

juce::var parse (const juce::String& text, juce::String* errorMessage)
{
    // JUCE's parser gathers a number's integer part in a 64-bit integer without checking for
    // overflow (undefined behaviour, and a wrong value at best).
    if (hasOversizedNumber (text))
    {
        if (errorMessage != nullptr)
            *errorMessage = "JSON number with more than " + juce::String (maxNumberDigits) + " digits";
        return {};
    }

    // JUCE's parser recurses once per level: text nested deeply enough overflows the stack of
    // whichever thread reads it, so such text is refused before it gets there.
    if (nestingDepth (text, maxNestingDepth) > maxNestingDepth)
    {
        if (errorMessage != nullptr)
            *errorMessage = "JSON nested deeper than " + juce::String (maxNestingDepth) + " levels";
        return {};
    }

    // Only text that passed both checks gets here; a failure in JUCE's parser also gives void.
    juce::var result;
    auto r = juce::JSON::parse (text, result);
    if (r.failed())
    {
        if (errorMessage != nullptr)
            *errorMessage = r.getErrorMessage();
        return {};
    }
    return result;
}
}
