// Painting of the message bubble: text, images, the audio chip, thinking dots, the status
// shimmer, and the hover and Retry buttons.
#include "ui/bubble/ChatBubbleComponent.h"

#include "ui/bubble/BubbleTextRendering.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

namespace
{
    const juce::Colour userFill (0xff4f46e5);
    const juce::Colour dotColour (0xff6b7280);

    /** The ease-out curve (0.22, 1, 0.36, 1): x solved by four Newton steps, then y. */
    float easeOutCubicBezier (float x)
    {
        // With both y control points at 1, the y polynomial reduces to 1 - (1 - t)^3. Since t
        // stays in [0, 1], the result rises from 0 to 1 without overshooting.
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
        // Newton's method starts from t = x. Each step moves t by the x error divided by the x
        // slope and clamps it to [0, 1]. A near-flat slope ends the loop early rather than
        // dividing by almost zero.
        float t = x;
        for (int i = 0; i < 4; ++i)
        {
            const float d = slope (t, x1, x2);
            if (std::abs (d) < 1.0e-6f)
                break;
            t = juce::jlimit (0.0f, 1.0f, t - (bezier (t, x1, x2) - x) / d);
        }
        return bezier (t, y1, y2);
    }
}

juce::Colour ChatBubbleComponent::iconColour() const
{
    return ZozereDidadi::isDark() ? juce::Colours::white : juce::Colour (0xff5d5d5d);
}

// Each tick advances the thinking-dot frame and the shimmer, expires the copy feedback, and
// repaints. The timer stops itself once no thinking, shimmer or copy state remains, so whatever
// sets one of them again has to restart it.
void ChatBubbleComponent::timerCallback()
{
    ++frameCounter;
    if (shimmerOn)
    {
        // shimmerHold pauses the sweep for a few ticks between passes.
        if (shimmerHold > 0)
            --shimmerHold;
        else
        {
            // One pass lasts shimmerDuration * 30 ticks. At 0.25, the phase grows by 1/7.5 per
            // tick and reaches 1 on the eighth tick.
            shimmerPhase += 1.0f / (shimmerDuration * 30.0f);
            if (shimmerPhase >= 1.0f)
            {
                // At the end of each pass, a new duration in [0.25, 0.449] and a hold of 0 to 4
                // ticks are drawn, so successive sweeps vary.
                auto& random = juce::Random::getSystemRandom();
                shimmerPhase = 0.0f;
                shimmerDuration = 0.25f + (float) random.nextInt (200) / 1000.0f;
                shimmerHold = random.nextInt (5);
            }
        }
    }
    // The copied check mark stays for at least two seconds after copiedAtMs.
    if (justCopied && juce::Time::getMillisecondCounter() - copiedAtMs >= 2000)
        justCopied = false;
    if (! thinking && ! shimmerOn && ! justCopied)
        stopTimer();
    repaint();
}

// Thinking dots, images and the audio chip each draw alone and return, in that order of priority.
// Otherwise the text bubble is drawn in layers: user fill, selection under the text, shimmer over
// it, then the Retry and hover buttons on top.
void ChatBubbleComponent::paint (juce::Graphics& g)
{
    // Heavy content is restored before anything reads it. The text layout is rebuilt for the
    // current width only when text will be drawn.
    restoreHeavyContentIfNeeded();
    if (getWidth() > 0 && ! thinking && ! audioChip && images.empty())
        ensureTextLayoutValid (getWidth());
    if (thinking)
    {
        paintThinkingDots (g);
        return;
    }
    if (! images.empty())
    {
        paintImages (g);
        return;
    }
    if (audioChip)
    {
        paintAudioChip (g);
        return;
    }

    if (isUser)
    {
        g.setColour (userFill);
        g.fillRoundedRectangle (getBubbleRect(), userCornerRadius * scale);
    }
    paintSelection (g);
    paintText (g);
    if (shimmerOn)
        paintShimmer (g);
    drawRetryButton (g);
    drawHoverButtons (g);
}

void ChatBubbleComponent::paintText (juce::Graphics& g)
{
    // Items are positioned relative to textOrigin. Items wholly above or below the clip are
    // skipped, and each drawn item is given the clip's vertical range measured from its own top.
    const auto origin = textOrigin();
    const auto clip = g.getClipBounds().toFloat();
    const float width = textLayout.getWidth();
    for (auto& item : textLayout.getItems())
    {
        // Items without a laid-out chunk have nothing to draw.
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const float top = origin.y + item.y;
        if (top > clip.getBottom() || top + item.height < clip.getY())
            continue;
        const juce::Rectangle<float> area (origin.x, top, width, item.height);
        drawLayoutWithCodePills (g, *item.chunk->layout, area, isUser,
                                 { clip.getY() - top, clip.getBottom() - top });
    }
}

void ChatBubbleComponent::paintThinkingDots (juce::Graphics& g)
{
    const auto r = getBubbleRect();
    // Three dots of 5 units with 4-unit gaps are centred in the bubble; x starts at the centre of
    // the first dot.
    const float dot = 5.0f * thinkingUnit(), gap = 4.0f * thinkingUnit();
    const float centreY = r.getCentreY();
    float x = r.getCentreX() - (3.0f * dot + 2.0f * gap) / 2.0f + dot / 2.0f;
    for (int k = 0; k < 3; ++k)
    {
        // Each dot runs an 18-frame cycle, and each dot lags the one before by 3 frames. Adding 18
        // before the second modulo keeps p in 0..17 when frameCounter - 3k is negative: frame 0
        // with k = 2 gives -6, then 12.
        const int p = ((frameCounter - 3 * k) % 18 + 18) % 18;
        float u = 0.0f;
        // Frames 0-5 ease up (u from 0 to about 0.97), frames 6-11 ease down (1 to about 0.31),
        // and frames 12-17 rest at u = 0.
        if (p <= 5)
            u = 1.0f - juce::square (1.0f - (float) p / 6.0f);
        else if (p <= 11)
            u = 1.0f - juce::square ((float) (p - 6) / 6.0f);
        // u scales the diameter from 0.65 to 1.1 dot and the alpha from 0.3 to 1.
        const float diameter = (0.65f + 0.45f * u) * dot;
        g.setColour (dotColour.withAlpha (juce::jlimit (0.2f, 1.0f, 0.3f + 0.7f * u)));
        g.fillEllipse (x - diameter / 2.0f, centreY - diameter / 2.0f, diameter, diameter);
        x += dot + gap;
    }
}

void ChatBubbleComponent::paintShimmer (juce::Graphics& g)
{
    // Only the first line of the first chunk's plain text shimmers. It is re-shaped at 16 pt from
    // textOrigin so its glyph outlines can act as a clip mask. An empty line yields empty bounds,
    // and nothing is drawn.
    const auto& items = textLayout.getItems();
    if (items.empty() || items.front().chunk == nullptr)
        return;
    const auto& chunk = *items.front().chunk;
    const auto status = chunk.plainText.upToFirstOccurrenceOf ("\n", false, false);
    const auto origin = textOrigin();
    const auto font = getInterFont (16.0f, 400);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, status, origin.x, origin.y + font.getAscent());
    juce::Path outlines;
    glyphs.createPath (outlines);
    const auto bounds = outlines.getBounds().expanded (2.0f);
    if (bounds.isEmpty())
        return;

    // strength follows (1 - cos 2πphase) / 2, so the band is dimmest (0.5) at the ends of a pass
    // and brightest (0.97) mid-pass.
    const float phase = easeOutCubicBezier (shimmerPhase);
    const float strength = (1.0f - std::cos (juce::MathConstants<float>::twoPi * phase)) / 2.0f * 0.47f + 0.5f;
    // The gradient runs from the bottom-left corner to the top-right corner pushed right by tan
    // 15° times the height, which tilts the band.
    const float slant = std::tan (juce::degreesToRadians (15.0f)) * bounds.getHeight();
    juce::ColourGradient gradient (juce::Colours::transparentWhite, bounds.getX(), bounds.getBottom(),
                                   juce::Colours::transparentWhite, bounds.getRight() + slant, bounds.getY(), false);
    // The default end colours are removed so only the Gaussian stops define the band. A stop at
    // the eased phase gets the full strength; a stop 0.12 away gets about 61% of it.
    gradient.clearColours();
    for (int i = 0; i < 29; ++i)
    {
        const float stop = (float) i / 30.0f;
        const float alpha = std::exp (-0.5f * juce::square ((stop - phase) / 0.12f)) * strength;
        gradient.addColour (stop, juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
    }

    // The saved state removes the glyph clip after the fill. Clipping to the outlines makes only
    // the letters light up.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (outlines);
    g.setGradientFill (gradient);
    g.fillRect (bounds);
}

juce::Rectangle<float> ChatBubbleComponent::imageArea() const
{
    // Removes the padding on all four sides of the bubble.
    const auto r = getBubbleRect();
    return r.reduced (0.0f, padding * scale).withTrimmedLeft (padding * scale).withTrimmedRight (padding * scale);
}

std::vector<juce::Rectangle<float>> ChatBubbleComponent::getImagePreviewGeometry() const
{
    std::vector<juce::Rectangle<float>> cells;
    const auto area = imageArea();
    // A lone image is scaled to fit 420 x 320 (times scale), with upscaling capped at 1.5x, then
    // shrunk to the area width keeping its aspect. For example, 840 x 480 at scale 1 gives 420 x
    // 240, and in a 300-wide area 300 x 171.
    if (images.size() == 1)
    {
        const auto size = juce::Point<float> ((float) images[0].getWidth(), (float) images[0].getHeight());
        const float fit = juce::jmin (420.0f * scale / size.x, 320.0f * scale / size.y, 1.5f);
        float w = juce::jmax (1.0f, size.x * fit), h = juce::jmax (1.0f, size.y * fit);
        if (w > area.getWidth())
        {
            h = juce::jmax (1.0f, h * area.getWidth() / w);
            w = area.getWidth();
        }
        // The user's own pictures sit at the right, like their text.
        const float x = isUser ? area.getRight() - w : area.getX();
        cells.emplace_back (x, area.getY(), w, h);
        return cells;
    }

    // Cells shrink as the count grows. Up to four images share one row; more wrap into two rows of
    // (count + 1) / 2 columns, so five images give 3 then 2. Cells fill row by row.
    const int count = (int) images.size();
    const float cell = (count <= 2 ? 160.0f : count == 3 ? 140.0f : count == 4 ? 120.0f : 100.0f) * scale;
    const int columns = count <= 4 ? count : (count + 1) / 2;
    const float gap = 4.0f * scale;
    const float gridWidth = (float) columns * cell + (float) (columns - 1) * gap;
    const float left = isUser ? area.getRight() - gridWidth : area.getX();
    for (int i = 0; i < count; ++i)
        cells.emplace_back (left + (float) (i % columns) * (cell + gap), area.getY() + (float) (i / columns) * (cell + gap), cell, cell);
    return cells;
}

bool ChatBubbleComponent::getImagePreviewHit (juce::Point<float> position, int& index) const
{
    // The geometry is recomputed from the current images and scale. The first cell containing the
    // point wins, and index is written only on a hit.
    const auto cells = getImagePreviewGeometry();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].contains (position))
        {
            index = (int) i;
            return true;
        }
    return false;
}

void ChatBubbleComponent::paintImages (juce::Graphics& g)
{
    const auto cells = getImagePreviewGeometry();
    for (size_t i = 0; i < cells.size() && i < images.size(); ++i)
    {
        // Each cell gets its own saved state so the rounded clip applies to that image only.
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

void ChatBubbleComponent::paintAudioChip (juce::Graphics& g)
{
    const auto area = imageArea();
    const auto nameFont = getInterFont (18.0f, 600);
    const auto name = getAudioDisplayName();
    const float maxWidth = juce::jmin (area.getWidth(), 400.0f * scale);
    // The chip width is the name width plus 90 units, held between 240 and 400 units and never
    // wider than the area. The inner jmin keeps the lower bound from exceeding the upper. At scale
    // 1, a 100-wide name gives 240.
    const float width = juce::jlimit (juce::jmin (240.0f * scale, maxWidth), maxWidth, nameFont.getStringWidthFloat (name) + 90.0f * scale);
    const float height = 74.0f * scale;
    const juce::Rectangle<float> chip (isUser ? area.getRight() - width : area.getX(), area.getY(), width, height);

    g.setColour (juce::Colour (0xfff1f4f8));
    g.fillRoundedRectangle (chip, 14.0f * scale);
    // The icon appears only if a host is attached and returns one. The name is drawn in every
    // case, starting after the 12 + 52 + 12 unit icon column.
    if (host != nullptr)
        if (auto* icon = host->getBubbleIcon ("audio-upload.svg", ZozereDidadi::primary))
            icon->drawWithin (g, juce::Rectangle<float> (chip.getX() + 12.0f * scale, chip.getCentreY() - 26.0f * scale, 52.0f * scale, 52.0f * scale),
                              juce::RectanglePlacement::centred, 1.0f);
    g.setColour (juce::Colour (0xff23262f));
    g.setFont (nameFont);
    g.drawText (name, chip.withTrimmedLeft ((12.0f + 52.0f + 12.0f) * scale).withTrimmedRight (12.0f * scale),
                juce::Justification::centredLeft, true);
}

void ChatBubbleComponent::drawHoverButtons (juce::Graphics& g)
{
    // The copy icon becomes a check while justCopied is set; timerCallback clears it. The edit
    // icon appears only on user bubbles, and only when computeHoverButtonBounds gives it a
    // non-empty rectangle.
    if (! showsHoverButtons() || host == nullptr)
        return;
    juce::Rectangle<float> first, copy;
    computeHoverButtonBounds (first, copy);
    const auto colour = iconColour();
    if (auto* icon = host->getBubbleIcon (justCopied ? "check_validation.svg" : "copy.svg", colour))
        icon->drawWithin (g, copy, juce::RectanglePlacement::centred, 0.66f);
    if (isUser && ! first.isEmpty())
        if (auto* icon = host->getBubbleIcon ("text_edit.svg", colour))
            icon->drawWithin (g, first, juce::RectanglePlacement::centred, 0.66f);
}

void ChatBubbleComponent::drawRetryButton (juce::Graphics& g)
{
    if (! showsRetry())
        return;
    const auto r = getRetryButtonBounds();
    const auto colour = iconColour();
    // Hovering adds a faint fill and raises the outline alpha from 0.65 to 0.85. The outline width
    // follows scale.
    if (retryHovered)
    {
        g.setColour (colour.withAlpha (0.08f));
        g.fillRoundedRectangle (r, 16.0f * scale);
    }
    g.setColour (colour.withAlpha (retryHovered ? 0.85f : 0.65f));
    g.drawRoundedRectangle (r, 16.0f * scale, scale);
    g.setFont (getInterFont (14.0f, 600));
    g.drawText ("Retry", r, juce::Justification::centred, false);
}
