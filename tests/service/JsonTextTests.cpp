/*
 * Checks the JSON text helper from three sides: how doubles become text, how a value tree is
 * written as multi-line or single-line text, and how parsing reports bad input. Each table-driven
 * test loops over its cases and streams the input into the assertion message, so a failure names
 * the case that broke.
 */
#include "base/JsonText.h"

#include <gtest/gtest.h>

TEST (JsonText, FormatsDoublesWithAtMostFifteenDecimals)
{
    // Each case pairs an input with the exact text expected. Whole numbers keep a trailing ".0",
    // and negative zero loses its sign. Anything below the fifteenth decimal collapses, so 1.0e-20
    // becomes "0.0". 1.0/3.0 stops at fifteen threes. -14.3f widened to double carries the float's
    // rounding error within those fifteen decimals. 2.5e20 and 1.0e-7 are written out in full,
    // with no exponent.
    struct Case { double value; const char* expected; };
    const Case cases[] = {
        { 3.0, "3.0" },
        { -0.0, "0.0" },
        { 0.75, "0.75" },
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.333333333333333" },
        { (double) -14.3f, "-14.300000190734863" },
        { 1.0e-20, "0.0" },
        { 123456789.125, "123456789.125" },
        { 75.4, "75.4" },
        { -1234.5678, "-1234.5678" },
        { 2.5e20, "250000000000000000000.0" },
        { 1.0e-7, "0.0000001" },
    };
    for (auto& c : cases)
        EXPECT_EQ (JsonText::formatDouble (c.value), c.expected) << c.value;
}

TEST (JsonText, WritesMultiLineLayoutWithLfAndRawUtf8)
{
    // The var v owns the object from the next line on. Properties go in as b, a, e, t, f, and the
    // expected text keeps that insertion order instead of sorting the keys.
    auto* o = new juce::DynamicObject();
    juce::var v (o);
    o->setProperty ("b", 1);
    juce::Array<juce::var> items; items.add ("x"); items.add (juce::var());
    o->setProperty ("a", items);
    o->setProperty ("e", juce::Array<juce::var>());
    o->setProperty ("t", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f \"q\"\n\t\x01"));
    o->setProperty ("f", false);

    auto text = JsonText::toString (v);
    EXPECT_EQ (text, juce::String::fromUTF8 ("{\n"
                                             "  \"b\": 1,\n"
                                             "  \"a\": [\n"
                                             "    \"x\",\n"
                                             "    null\n"
                                             "  ],\n"
                                             "  \"e\": [],\n"
                                             "  \"t\": \"Gr\xc3\xbc\xc3\x9f \\\"q\\\"\\n\\t\\u0001\",\n"
                                             "  \"f\": false\n"
                                             "}"));
    EXPECT_FALSE (text.contains ("\r"));

    // what we write, JUCE's parser reads back
    auto back = JsonText::parse (text);
    EXPECT_EQ (back["t"].toString(), o->getProperty ("t").toString());
    // Passing true selects the one-line form. It escapes the same way but separates items with a
    // comma and a space and uses no indentation.
    EXPECT_EQ (JsonText::toString (v, true),
               juce::String::fromUTF8 ("{\"b\": 1, \"a\": [\"x\", null], \"e\": [], \"t\": \"Gr\xc3\xbc\xc3\x9f \\\"q\\\"\\n\\t\\u0001\", \"f\": false}"));
}

TEST (JsonText, ParseReportsFailureAsEmptyVar)
{
    juce::String error;
    // A truncated object makes parse return a void var and fill the error string passed in.
    EXPECT_TRUE (JsonText::parse ("{\"a\": ", &error).isVoid());
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (JsonText, NumbersTooLongForA64BitIntegerAreRefused)
{
    // JUCE's reader would overflow its integer (found by fuzzing the event-stream reader).
    struct Case { const char* json; bool accepted; };
    // Eighteen digits are accepted and nineteen refused. A long run after the decimal point is
    // allowed, but a long exponent is not. Digits inside a string never count, even after an
    // escaped quote.
    const Case cases[] = {
        { "{\"prompt_tokens\":123456789012345678}", true },         // 18 digits
        { "{\"prompt_tokens\":1234567890123456789}", false },       // 19
        { "[-11111111111111111111111111111111111110]", false },
        { "{\"x\":0.1234567890123456789012345}", true },            // digits after the point
        { "{\"x\":1e1234567890123456789}", false },                 // exponent
        { "{\"s\":\"12345678901234567890123456789\"}", true },      // inside a string
        { "{\"s\":\"a\\\"12345678901234567890123456789\"}", true }, // after an escaped quote
    };
    for (const auto& c : cases)
    {
        juce::String error;
        const auto parsed = JsonText::parse (c.json, &error);
        EXPECT_EQ (! parsed.isVoid(), c.accepted) << c.json << " " << error;
        if (! c.accepted)
        {
            // Every refusal names digits in its message, which tells it apart from other parse
            // errors.
            EXPECT_TRUE (error.contains ("digits")) << c.json;
        }
    }
}
