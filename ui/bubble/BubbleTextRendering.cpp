/*
 * Turns parsed markdown tokens into laid-out bubble text and draws it.
 * appendTokensToAttributedString styles each token into a juce::AttributedString,
 * finishBubbleAttributedString sets spacing and wrapping, createLayoutWithListHangingIndent lays
 * the string out and shifts the wrapped lines of list items, and drawLayoutWithCodePills paints a
 * pill behind each code run and then the text. The only shared state is the code font, chosen once
 * under std::call_once. Code runs are found again at draw time by typeface name alone. The indent
 * pass counts characters exactly as the append pass writes them, so both must change together.
 */
#include "ui/bubble/BubbleTextRendering.h"

#include "ui/markdown/ScriptAwareText.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

#include <mutex>

namespace
{
    // Both choices are 14 px whatever size the token asks for; the installed-typeface scan runs
    // only inside the call_once of getBubbleCodeFont.
    juce::Font makeCodeFont()
    {
        if (juce::Font::findAllTypefaceNames().contains ("Consolas"))
            return juce::Font ("Consolas", 14.0f, juce::Font::plain);
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain);
    }

    // Code tokens take the shared code face; any other token without a size gets 16 px, headers
    // get weight 700, and the rest are chosen from the bold and italic bits of fontStyle.
    juce::Font fontFor (const TextToken& t)
    {
        if (t.isCode)
            return getBubbleCodeFont();
        const float size = t.fontSize > 0.0f ? t.fontSize : 16.0f;
        if (t.isHeader)
            return getInterFont (size, 700).withExtraKerningFactor (0.01f);
        const bool bold = (t.fontStyle & juce::Font::bold) != 0, italic = (t.fontStyle & juce::Font::italic) != 0;
        if (t.fontStyle == juce::Font::plain)
            return getInterFont (size, 400).withExtraKerningFactor (0.01f);
        if (bold && italic)
            return getInterFont (size, 700, InterFontStyle::BoldItalic);
        if (bold)
            return getInterFont (size, 700);
        if (italic)
            return getInterFont (size, 400, InterFontStyle::Italic);
        // Reached when fontStyle is neither plain nor has bold or italic set, so it holds only
        // other style bits; such runs get weight 500.
        return getInterFont (size, 500);
    }
}

juce::Font getBubbleCodeFont()
{
    static std::once_flag once;
    static juce::Font font;
    // The first caller on any thread chooses the face and every later caller gets that same
    // choice.
    std::call_once (once, [] { font = makeCodeFont(); });
    return font;
}

bool isBubbleCodeFont (const juce::Font& font)
{
    // Only the typeface names are compared, so any run in the code face counts as code whatever
    // its size or style.
    return font.getTypefaceName() == getBubbleCodeFont().getTypefaceName();
}

void appendTokensToAttributedString (const std::vector<TextToken>& tokens, size_t begin, size_t end,
                                     bool isUser, juce::AttributedString& out)
{
    const auto defaultColour = isUser ? juce::Colours::white : ZozereDidadi::textPrimary;
    for (size_t i = begin; i < end; ++i)
    {
        const auto& t = tokens[i];
        if (t.isTable)
            continue;

        auto colour = t.colour.isTransparent() ? defaultColour : t.colour;
        // The indent is appended in the regular 16 px face before the run's text and counts toward
        // the string's length, which the span positions in createLayoutWithListHangingIndent
        // depend on.
        if (const auto indent = listIndentString (t); indent.isNotEmpty())
            out.append (indent, getInterFont (16.0f, 400), colour);

        const auto text = SimpleMarkdownParser::sanitizeTextForLayout (t.text);
        // The test is on the raw token text; in assistant bubbles such a status run is drawn at
        // 55% of its colour's alpha.
        if (! isUser && t.text.startsWith ("Searching the web"))
            colour = colour.withMultipliedAlpha (0.55f);
        out.append (text, getScriptAwareFont (text, fontFor (t)), colour);
    }
}

void finishBubbleAttributedString (juce::AttributedString& s, bool isUser, float scale)
{
    // Spacing scales with the bubble: at scale 1.5 a user bubble gets 6 px and an assistant bubble
    // 10.5 px.
    s.setLineSpacing ((isUser ? 4.0f : 7.0f) * scale);
    s.setReadingDirection (juce::AttributedString::natural);
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
}

void createLayoutWithListHangingIndent (juce::TextLayout& layout, const juce::AttributedString& s,
                                        const std::vector<TextToken>& tokens, size_t begin, size_t end, float width)
{
    // Character spans of list items (marker or continuation up to the next newline) and their indents.
    struct Span { int start, end; float indent; };
    std::vector<Span> spans;
    float widest = 0.0f;
    int position = 0;
    for (size_t i = begin; i < end; ++i)
    {
        const auto& t = tokens[i];
        if (t.isTable)
            continue;
        // Must match what appendTokensToAttributedString appends for the same token (indent plus
        // sanitised text, tables skipped), or the spans point at the wrong characters of s.
        const int length = listIndentString (t).length() + SimpleMarkdownParser::sanitizeTextForLayout (t.text).length();
        if (t.isBulletItem || t.isNumberedItem || t.isListContinuation)
        {
            const auto indent = listItemHangingIndentPx (t);
            widest = std::max (widest, indent);
            // A span opens at the item's first character and is closed by the next newline token;
            // list tokens that follow before a newline each open a span of their own.
            spans.push_back ({ position, -1, indent });
        }
        else if (t.isNewline() && ! spans.empty() && spans.back().end < 0)
            spans.back().end = position;
        position += length;
    }
    // An item still open when the tokens run out reaches to the end of the string.
    if (! spans.empty() && spans.back().end < 0)
        spans.back().end = position;

    // Wrapping at width less the widest indent leaves room to shift lines later: width 400 with a
    // widest indent of 24 wraps at 376. The floor of 1 keeps the layout width positive.
    layout.createLayout (s, std::max (1.0f, width - widest));
    if (spans.empty())
        return;

    for (int l = 0; l < layout.getNumLines(); ++l)
    {
        auto& line = layout.getLine (l);
        const int start = line.stringRange.getStart();
        for (const auto& span : spans)
            if (start > span.start && start < span.end)
            {
                // The shift is capped by the room left to the right edge: a line ending at 370 in
                // width 400 moves the full 24, one ending at 390 moves only 10.
                const float room = width - line.getLineBoundsX().getEnd();
                line.lineOrigin.x += juce::jlimit (0.0f, std::max (0.0f, room), span.indent);
                break;
            }
    }
}

void drawLayoutWithCodePills (juce::Graphics& g, const juce::TextLayout& layout, juce::Rectangle<float> area,
                              bool isUser, juce::Range<float> visibleYRange)
{
    // The alpha bytes are out of 255: white 32 in user bubbles, black 10 elsewhere.
    const auto fill = isUser ? juce::Colours::white.withAlpha ((juce::uint8) 32) : juce::Colours::black.withAlpha ((juce::uint8) 10);
    const auto outline = isUser ? juce::Colours::white.withAlpha ((juce::uint8) 46) : juce::Colours::black.withAlpha ((juce::uint8) 18);

    for (int l = 0; l < layout.getNumLines(); ++l)
    {
        const auto& line = layout.getLine (l);
        const auto bounds = line.getLineBoundsY();
        // Lines lying wholly outside visibleYRange get no pills.
        if (bounds.getEnd() < visibleYRange.getStart() || bounds.getStart() > visibleYRange.getEnd())
            continue;

        for (auto* run : line.runs)
        {
            if (run->glyphs.isEmpty() || ! isBubbleCodeFont (run->font))
                continue;
            const auto x = run->getRunBoundsX();
            const auto baseline = area.getY() + line.lineOrigin.y;
            // The pill reaches 3.5 px past the run on each side and 3 px past its ascent and
            // descent, measured from the line's baseline in area.
            juce::Rectangle<float> pill (area.getX() + line.lineOrigin.x + x.getStart() - 3.5f,
                                         baseline - run->font.getAscent() - 3.0f,
                                         x.getLength() + 7.0f,
                                         run->font.getAscent() + run->font.getDescent() + 6.0f);
            g.setColour (fill);
            g.fillRoundedRectangle (pill, 4.5f);
            g.setColour (outline);
            g.drawRoundedRectangle (pill, 4.5f, 1.0f);
        }
    }
    // The whole layout is drawn after the pills so the text sits on top of them.
    layout.draw (g, area);
}
