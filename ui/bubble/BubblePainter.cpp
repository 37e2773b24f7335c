/*
 * Paints the parts of a chat bubble: three pulsing dots while a reply is pending, images clipped
 * to rounded cells, an audio file chip, and text bubbles. A text bubble is built in a fixed order:
 * the user fill, the selection highlight, the text lines, an optional shimmer over the status
 * line, then the Retry and hover icons. advanceAnimation is the only code here that changes state.
 * It steps the frame counter that drives the dots, and the shimmer's phase, hold and duration that
 * paintShimmer reads, so every paint call is const and draws whatever the last advance left. Icons
 * come from the host and are skipped when it is null.
 */
#include "ui/bubble/BubblePainter.h"

#include "ui/bubble/BubbleTextRendering.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    const juce::Colour userFillColour (0xff4f46e5);
    const juce::Colour dotColour (0xff6b7280);
    const juce::Colour userSelection = juce::Colours::white.withAlpha (0.3f);
    const juce::Colour assistantSelection = juce::Colour (100, 107, 237).withAlpha (0.3f);

    /** The ease-out curve (0.22, 1, 0.36, 1): x solved by four Newton steps, then y. */
    float easeOutCubicBezier (float x)
    {
        // Both end points are fixed at (0,0) and (1,1), so bezier() only needs the two
        // control-point terms plus t³.
        constexpr float x1 = 0.22f, y1 = 1.0f, x2 = 0.36f, y2 = 1.0f;
        auto bezier = [] (float t, float p1, float p2)
        {
            const float u = 1.0f - t;
            return 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t;
        };
        auto slope = [] (float t, float p1, float p2)
        {
            const float u = 1.0f - t;
            return 3.0f * u * u * p1 + 6.0f * u * t * (p2 - p1) + 3.0f * t * t * (1.0f - p2);
        };
        // Newton's method starts from t = x, stops early when the slope is near zero so it never
        // divides by it, and jlimit keeps t inside [0, 1]. At the ends it is exact: x = 0 keeps t
        // = 0, and x = 1 keeps t = 1.
        float t = x;
        for (int i = 0; i < 4; ++i)
        {
            const float d = slope (t, x1, x2);
            if (std::abs (d) < 1.0e-6f)
                break;
            t = juce::jlimit (0.0f, 1.0f, t - (bezier (t, x1, x2) - x) / d);
        }
        // Both y control points are 1, so this reduces to 1 − (1 − t)³, which is 0 at t = 0 and 1
        // at t = 1.
        return bezier (t, y1, y2);
    }

    juce::Colour iconColour()
    {
        // White when ZozereDidadi::isDark() is true, otherwise the fixed colour; the Retry button
        // and the hover icons share it.
        return ZozereDidadi::isDark() ? juce::Colours::white : juce::Colour (0xff5d5d5d);
    }
}

BubblePainter::BubblePainter (ChatBubbleHost* h) : host (h) {}

void BubblePainter::advanceAnimation (bool shimmerShown)
{
    // The dots always advance; the shimmer moves only while it is shown, so it pauses in place
    // when hidden.
    ++frameCounter;
    if (! shimmerShown)
        return;
    if (shimmerHold > 0)
    {
        // After each sweep, the next one waits this many frames before it starts.
        --shimmerHold;
        return;
    }
    // A sweep takes shimmerDuration × 30 calls; the default of 0.3 gives 9 calls, after which
    // phase reaches 1 and wraps.
    shimmerPhase += 1.0f / (shimmerDuration * 30.0f);
    if (shimmerPhase >= 1.0f)
    {
        auto& random = juce::Random::getSystemRandom();
        shimmerPhase = 0.0f;
        // nextInt (200) gives 0 to 199, so the next sweep lasts 0.25 to 0.449 units, followed by a
        // hold of 0 to 4 frames.
        shimmerDuration = 0.25f + (float) random.nextInt (200) / 1000.0f;
        shimmerHold = random.nextInt (5);
    }
}

void BubblePainter::restartShimmer() noexcept
{
    // shimmerDuration is kept, so a restart reuses the length picked for the current sweep.
    shimmerPhase = 0.0f;
    shimmerHold = 0;
}

//==============================================================================
void BubblePainter::paintThinkingDots (juce::Graphics& g, juce::Rectangle<float> bubble, float unit) const
{
    const float dot = 5.0f * unit, gap = 4.0f * unit;
    const float centreY = bubble.getCentreY();
    // The row of three dots and two gaps is centred on the bubble; x is the centre of the first
    // dot.
    float x = bubble.getCentreX() - (3.0f * dot + 2.0f * gap) / 2.0f + dot / 2.0f;
    for (int k = 0; k < 3; ++k)
    {
        // Each dot lags the previous one by 3 frames in an 18-frame cycle. The double modulo keeps
        // p non-negative: at frame 1 with k = 2, −5 becomes 13.
        const int p = ((frameCounter - 3 * k) % 18 + 18) % 18;
        float u = 0.0f;
        // For p 0 to 5, u rises with an ease-out curve; for p 6 to 11 it falls (6 gives 1, 11
        // gives about 0.31); for p 12 to 17 it stays 0 as the dot rests.
        if (p <= 5)
            u = 1.0f - juce::square (1.0f - (float) p / 6.0f);
        else if (p <= 11)
            u = 1.0f - juce::square ((float) (p - 6) / 6.0f);
        // The diameter ranges from 0.65 dots at rest to 1.1 dots at the peak. Alpha ranges from
        // 0.3 to 1.0, so the 0.2 floor of jlimit is never the result.
        const float diameter = (0.65f + 0.45f * u) * dot;
        g.setColour (dotColour.withAlpha (juce::jlimit (0.2f, 1.0f, 0.3f + 0.7f * u)));
        g.fillEllipse (x - diameter / 2.0f, centreY - diameter / 2.0f, diameter, diameter);
        x += dot + gap;
    }
}

void BubblePainter::paintImages (juce::Graphics& g, const std::vector<juce::Image>& images,
                                     const std::vector<juce::Rectangle<float>>& cells, float scale) const
{
    // Images and cells are paired by index, and any extra entries in the longer list are ignored.
    for (size_t i = 0; i < cells.size() && i < images.size(); ++i)
    {
        // The saved state is restored after each image, so one cell's rounded clip does not narrow
        // the next.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (cells[i], 12.0f * scale);
        g.reduceClipRegion (clip);
        const auto& image = images[i];
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Grid cells are filled (cropped to a square); a single image is shown whole.
        g.drawImage (image, cells[i], images.size() > 1 ? juce::RectanglePlacement::fillDestination
                                                        : juce::RectanglePlacement::stretchToFit);
    }
}

void BubblePainter::paintAudioChip (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name, bool isUser,
                                        float scale) const
{
    const auto nameFont = getInterFont (18.0f, 600);
    const float maxWidth = juce::jmin (area.getWidth(), 400.0f * scale);
    // The width is the name plus 90 units of padding, clamped between 240 and 400 units and the
    // area width. The jmin keeps the lower bound no larger than the upper one in a narrow area. At
    // scale 1, a name 100 px wide gives 190, which is raised to 240.
    const float width = juce::jlimit (juce::jmin (240.0f * scale, maxWidth), maxWidth, nameFont.getStringWidthFloat (name) + 90.0f * scale);
    const float height = 74.0f * scale;
    // User chips sit at the right edge of the area; others sit at the left.
    const juce::Rectangle<float> chip (isUser ? area.getRight() - width : area.getX(), area.getY(), width, height);

    g.setColour (juce::Colour (0xfff1f4f8));
    g.fillRoundedRectangle (chip, 14.0f * scale);
    if (host != nullptr)
        if (auto* icon = host->getBubbleIcon ("audio-upload.svg", ZozereDidadi::primary))
            icon->drawWithin (g, juce::Rectangle<float> (chip.getX() + 12.0f * scale, chip.getCentreY() - 26.0f * scale, 52.0f * scale, 52.0f * scale),
                              juce::RectanglePlacement::centred, 1.0f);
    g.setColour (juce::Colour (0xff23262f));
    g.setFont (nameFont);
    // The text starts after the 12-unit margin, the 52-unit icon and a 12-unit gap, and it is
    // clipped with an ellipsis if too long.
    g.drawText (name, chip.withTrimmedLeft ((12.0f + 52.0f + 12.0f) * scale).withTrimmedRight (12.0f * scale),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void BubblePainter::paintText (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const
{
    // The order matters: the selection is painted under the glyphs, and the shimmer and buttons
    // are drawn over them.
    if (scene.isUser)
    {
        g.setColour (userFillColour);
        g.fillRoundedRectangle (scene.userFill, scene.userCornerRadius);
    }
    paintSelection (g, layout, scene);
    paintLines (g, layout, scene);
    if (scene.shimmer)
        paintShimmer (g, layout, scene);
    drawRetryButton (g, scene);
    drawHoverButtons (g, scene);
}

void BubblePainter::paintSelection (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const
{
    if (scene.selection.isEmpty())
        return;
    // from and to are positions in the layout's plain text; each glyph's position is the item's
    // plainStart plus its run's start plus its index in the run.
    const int from = scene.selection.getStart(), to = scene.selection.getEnd();
    const auto origin = scene.origin;
    g.setColour (scene.isUser ? userSelection : assistantSelection);

    for (auto& item : layout.getItems())
    {
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const auto& textLayout = *item.chunk->layout;
        for (int l = 0; l < textLayout.getNumLines(); ++l)
        {
            const auto& line = textLayout.getLine (l);
            // Selected glyphs on one line are merged into a single band, so each line gets one
            // rectangle at the line's full height.
            juce::Rectangle<float> band;
            for (auto* run : line.runs)
                for (int i = 0; i < run->glyphs.size(); ++i)
                {
                    const int index = item.plainStart + run->stringRange.getStart() + i;
                    if (index < from || index >= to)
                        continue;
                    const auto& glyph = run->glyphs.getReference (i);
                    const auto y = line.getLineBoundsY();
                    const juce::Rectangle<float> r (line.lineOrigin.x + glyph.anchor.x, y.getStart(), glyph.width, y.getLength());
                    band = band.isEmpty() ? r : band.getUnion (r);
                }
            if (! band.isEmpty())
                g.fillRect (band.translated (origin.x, origin.y + item.y));
        }
    }
}

void BubblePainter::paintLines (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const
{
    const auto origin = scene.origin;
    // Items lying fully above or below the clip are skipped, and the clip's vertical range is
    // passed relative to each item's top.
    const auto clip = g.getClipBounds().toFloat();
    const float width = layout.getWidth();
    for (auto& item : layout.getItems())
    {
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const float top = origin.y + item.y;
        if (top > clip.getBottom() || top + item.height < clip.getY())
            continue;
        const juce::Rectangle<float> area (origin.x, top, width, item.height);
        drawLayoutWithCodePills (g, *item.chunk->layout, area, scene.isUser,
                                 { clip.getY() - top, clip.getBottom() - top });
    }
}

void BubblePainter::paintShimmer (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const
{
    const auto& items = layout.getItems();
    if (items.empty() || items.front().chunk == nullptr)
        return;
    const auto& chunk = *items.front().chunk;
    // The shimmer covers only the first line of the first chunk, re-laid in its own font at the
    // text origin with the baseline one ascent down.
    const auto status = chunk.plainText.upToFirstOccurrenceOf ("\n", false, false);
    const auto origin = scene.origin;
    const auto font = getInterFont (16.0f, 400);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, status, origin.x, origin.y + font.getAscent());
    juce::Path outlines;
    glyphs.createPath (outlines);
    const auto bounds = outlines.getBounds().expanded (2.0f);
    if (bounds.isEmpty())
        return;

    const float phase = easeOutCubicBezier (shimmerPhase);
    // strength is 0.5 at phases 0 and 1 and peaks at 0.97 at phase 0.5.
    const float strength = (1.0f - std::cos (juce::MathConstants<float>::twoPi * phase)) / 2.0f * 0.47f + 0.5f;
    // The gradient runs from bottom-left to past the top-right by tan 15° × height, which tilts
    // the bright band.
    const float slant = std::tan (juce::degreesToRadians (15.0f)) * bounds.getHeight();
    juce::ColourGradient gradient (juce::Colours::transparentWhite, bounds.getX(), bounds.getBottom(),
                                   juce::Colours::transparentWhite, bounds.getRight() + slant, bounds.getY(), false);
    // The two end colours from the constructor are removed, and 29 stops from 0 to 28/30 form a
    // Gaussian of width 0.12 centred on the eased phase. At phase 0.5, the stop at 0.5 gets the
    // full strength and a stop 0.24 away gets exp(−2) ≈ 0.14 of it.
    gradient.clearColours();
    for (int i = 0; i < 29; ++i)
    {
        const float stop = (float) i / 30.0f;
        const float alpha = std::exp (-0.5f * juce::square ((stop - phase) / 0.12f)) * strength;
        gradient.addColour (stop, juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    }

    const juce::Graphics::ScopedSaveState saved (g);
    // Clipping to the glyph outlines makes only the letters brighten, not the box around them.
    g.reduceClipRegion (outlines);
    g.setGradientFill (gradient);
    g.fillRect (bounds);
}

void BubblePainter::drawHoverButtons (juce::Graphics& g, const TextScene& scene) const
{
    if (! scene.showsHoverButtons || host == nullptr)
        return;
    const auto colour = iconColour();
    // While copied is set, the copy icon is swapped for the check icon. The edit icon shows only
    // on user bubbles that have a non-empty rectangle for it.
    if (auto* icon = host->getBubbleIcon (scene.copied ? "check_validation.svg" : "copy.svg", colour))
        icon->drawWithin (g, scene.copy, juce::RectanglePlacement::centred, 0.66f);
    if (scene.isUser && ! scene.copyOrEdit.isEmpty())
        if (auto* icon = host->getBubbleIcon ("text_edit.svg", colour))
            icon->drawWithin (g, scene.copyOrEdit, juce::RectanglePlacement::centred, 0.66f);
}

void BubblePainter::drawRetryButton (juce::Graphics& g, const TextScene& scene) const
{
    if (! scene.showsRetry)
        return;
    const auto r = scene.retry;
    const auto colour = iconColour();
    if (scene.retryHovered)
    {
        // Hovering adds a faint fill and raises the outline from 0.65 to 0.85 alpha; the outline
        // is scale pixels thick.
        g.setColour (colour.withAlpha (0.08f));
        g.fillRoundedRectangle (r, 16.0f * scene.scale);
    }
    g.setColour (colour.withAlpha (scene.retryHovered ? 0.85f : 0.65f));
    g.drawRoundedRectangle (r, 16.0f * scene.scale, scene.scale);
    g.setFont (getInterFont (14.0f, 600));
    g.drawText ("Retry", r, juce::Justification::centred, false);
}
