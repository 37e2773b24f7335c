/*
 * Draws one attachment chip and passes its state changes to the shared Attachment, whose fields
 * the component reaches through reference members. For audio, a timer polls the analyser job until
 * it finishes, then the attachment collects the result and the chip repaints; the attachment's
 * listener callback repaints on every other change. paint draws the image card or the audio card
 * inside the card bounds and overlays the remove button while hovered. The mouse handlers split
 * clicks between the remove box and the rest of the chip.
 */
#include "ui/attach/UploadItemComponent.h"

#include "ui/look/EmbeddedResources.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/attach/MixPicture.h"

namespace
{
    const juce::String analysingText = juce::String::fromUTF8 ("Analyzing audio\xe2\x80\xa6");
    const juce::String failedText = juce::String::fromUTF8 ("Couldn't analyze \xc2\xb7 won't be sent");
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    const juce::Colour errorColour (0xffd0342c);
    const juce::Colour progressColour (0xff3b82f6);

    bool dark() { return ZozereDidadi::isDark(); }
}

/** The file-type drawings, made once and shared by every chip alive. */
class UploadItemComponent::FileTypeIcons
{
public:
    FileTypeIcons()
    {
        // One drawable is loaded per name in this order, so index 0 is the image icon; a resource
        // that is missing or cannot be decoded still takes its slot as nullptr, so the indices
        // stay fixed.
        for (auto* name : { "image-icon.svg", "mp3-icon.svg", "zip-icon.svg" })
        {
            const auto data = EmbeddedResources::byOriginalFilename (name);
            drawables.add (data.isValid() ? juce::Drawable::createFromImageData (data.bytes, (size_t) data.size).release() : nullptr);
        }
    }

    // May return nullptr, which paintImage checks before drawing.
    const juce::Drawable* image() const { return drawables[0]; }

private:
    juce::OwnedArray<juce::Drawable> drawables;
};

// Every reference member binds to a field of the shared attachment, so writes through them change
// the attachment itself; the held shared pointer keeps those fields alive as long as the chip.
UploadItemComponent::UploadItemComponent (std::shared_ptr<Attachment> a)
    : attachment (std::move (a)), file (attachment->file), displayName (attachment->displayName),
      sizeBytes (attachment->sizeBytes), uploadProgress (attachment->uploadProgress), isReady (attachment->isReady),
      isRemoved (attachment->isRemoved), isUploading (attachment->isUploading), kind (attachment->kind),
      analyzerJob (attachment->analyzerJob), measurements (attachment->measurements), cancelFlag (attachment->cancelFlag)
{
    // Hover repaints are made explicitly in mouseEnter and mouseExit instead.
    setRepaintsOnMouseActivity (false);
    attachment->addListener (this);
    // Picks up an analysis that was already running when the chip was made.
    watchAnalysis();
}

// Builds a fresh attachment from the file and delegates to the main constructor, so the chip also
// works without a chat session.
UploadItemComponent::UploadItemComponent (const juce::File& f) : UploadItemComponent (std::make_shared<Attachment> (f)) {}

UploadItemComponent::~UploadItemComponent()
{
    // The poll is stopped first, so timerCallback cannot reach the attachment while the chip is
    // being torn down.
    stopTimer();
    attachment->removeListener (this);
}

UploadItemComponent::Kind UploadItemComponent::kindForFile (const juce::File& f)
{
    return Attachment::kindForFile (f);
}

//==============================================================================
void UploadItemComponent::setAnalyzerJob (const Tonehaven::AsyncAudioAnalyzer::Job& job)
{
    // Writes into the attachment through the reference; the old measurements are dropped so the
    // card does not show the previous mix picture while the new job runs.
    analyzerJob = job;
    measurements.reset();
    watchAnalysis();
}

void UploadItemComponent::watchAnalysis()
{
    // No job means there is nothing to wait for and no timer.
    if (! analyzerJob.isValid())
        return;
    // Runs one check at once, so a job that has already finished is collected immediately rather
    // than after the first 150 ms tick.
    timerCallback();
    if (! analyzerJob.isDone())
        startTimer (analysisPollMs);
}

void UploadItemComponent::timerCallback()
{
    // While the job runs, each tick only repaints so the analysing state is redrawn.
    if (! analyzerJob.isDone())
    {
        repaint();
        return;
    }
    // Once the job is done, polling stops and the attachment takes the result before the repaint
    // and before onAnalysisComplete, so both see the collected state.
    stopTimer();
    attachment->collectAnalysis();
    repaint();
    if (onAnalysisComplete != nullptr)
        onAnalysisComplete();
}

void UploadItemComponent::setUploadProgress (double fraction)
{
    attachment->setUploadProgress (fraction);
}

void UploadItemComponent::uploadFinished (bool succeeded)
{
    attachment->uploadFinished (succeeded);
}

bool UploadItemComponent::isAnalysing() const
{
    return attachment->isAnalysing();
}

bool UploadItemComponent::analysisFailed() const
{
    return attachment->analysisFailed();
}

juce::String UploadItemComponent::getStatusText() const
{
    // Only audio chips carry a status line. Analysing takes precedence over failure, and a
    // successful analysis gives empty text, which lets paintAudio draw the mix picture.
    if (kind != Kind::Audio)
        return {};
    if (isAnalysing())
        return analysingText;
    return analysisFailed() ? failedText : juce::String();
}

//==============================================================================
void UploadItemComponent::setScale (float newScale)
{
    scale = newScale;
    repaint();
}

int UploadItemComponent::getPreferredWidth (float s) const
{
    // Images are square, matching the 64·scale height.
    if (kind == Kind::Image)
        return juce::roundToInt (64.0f * s);

    // Measuring the analysing text even when it is not shown keeps the width stable as the status
    // changes. E.g. at s = 1, a 100-unit name and a 95-unit status give 140, and a 300-unit name
    // is clamped to 240.
    const auto nameWidth = getInterFont (12.0f, 400).getStringWidthFloat (shortenedName (displayName));
    const auto statusWidth = getInterFont (10.5f, 400).getStringWidthFloat (analysingText);
    const auto width = juce::jmax (nameWidth, statusWidth) + 40.0f * s;
    return juce::roundToInt (juce::jlimit (132.0f * s, 240.0f * s, width));
}

juce::String UploadItemComponent::shortenedName (const juce::String& name)
{
    // Names of 26 characters or more become 25 (22 plus three dots), while a 25-character name is
    // kept whole, so no shortened name is longer than its source.
    return name.length() >= 26 ? name.substring (0, 22) + "..." : name;
}

juce::String UploadItemComponent::fitTextToWidth (const juce::String& text, const juce::Font& font, float width)
{
    // keep counts down from one below the full length, so the first candidate that fits is the
    // longest prefix that does. A 10-character text tries 9, 8 … 1 characters plus the ellipsis,
    // and only the bare ellipsis is left when none fits.
    if (font.getStringWidthFloat (text) <= width)
        return text;
    for (int keep = text.length() - 1; keep > 0; --keep)
    {
        const auto candidate = text.substring (0, keep) + ellipsis;
        if (font.getStringWidthFloat (candidate) <= width)
            return candidate;
    }
    return ellipsis;
}

juce::Rectangle<float> UploadItemComponent::getCardBounds() const
{
    // Trimming removeMargin off the left and top leaves room for the remove button to stick out
    // past the card's corner.
    return getLocalBounds().toFloat().withTrimmedLeft ((float) removeMargin).withTrimmedTop ((float) removeMargin);
}

juce::Rectangle<float> UploadItemComponent::getRemoveButtonBounds() const
{
    const auto card = getCardBounds();
    // The box straddles the card's corner: with removeMargin 7 the card starts at 7 and the box
    // spans 2.24 to 16.24, inside the component.
    return { card.getX() - 4.76f, card.getY() - 4.76f, 14.0f, 14.0f };
}

//==============================================================================
void UploadItemComponent::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    if (kind == Kind::Image)
        paintImage (g, card);
    else
        paintAudio (g, card);
    // Drawn last so the button sits over the card; paintImage's clip has already been restored by
    // then.
    if (hovered)
        paintRemoveButton (g);
}

void UploadItemComponent::paintAudio (juce::Graphics& g, juce::Rectangle<float> card)
{
    // Failure replaces the outline with the error colour at 1.5 units instead of 1.
    const bool error = isStatusError();
    const auto outline = dark() ? juce::Colour (0xff2a3441) : juce::Colour (0xffe5e7eb);
    g.setColour (dark() ? juce::Colour (0xff1a2332) : juce::Colours::white);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (error ? errorColour : outline);
    g.drawRoundedRectangle (card, 8.0f, error ? 1.5f : 1.0f);

    const auto content = card.reduced (12.0f, 8.0f);
    const auto nameFont = getInterFont (12.0f, 400);
    const auto name = fitTextToWidth (shortenedName (displayName), nameFont, content.getWidth());
    const auto status = getStatusText();
    const auto statusFont = getInterFont (10.5f, error ? 600 : 400);
    // The mix picture shows only when there is no status text, the upload is ready and valid
    // measurements exist.
    const bool picture = status.isEmpty() && isReady && measurements != nullptr && measurements->valid;

    // The name and the optional second row (status text, or a 12-unit picture) are stacked with a
    // 4-unit gap and centred vertically as one block; with no second row the block is just the
    // name's line.
    const auto line1 = nameFont.getHeight();
    const auto line2 = status.isNotEmpty() ? statusFont.getHeight() : (picture ? 12.0f : 0.0f);
    const auto block = line1 + (line2 > 0.0f ? 4.0f + line2 : 0.0f);
    auto y = content.getCentreY() - block / 2.0f;

    g.setFont (nameFont);
    g.setColour (dark() ? juce::Colours::white : juce::Colour (0xff374151));
    g.drawText (name, juce::Rectangle<float> (content.getX(), y, content.getWidth(), line1), juce::Justification::centred, false);
    y += line1 + 4.0f;

    if (status.isNotEmpty())
    {
        g.setFont (statusFont);
        g.setColour (error ? errorColour : (dark() ? juce::Colour (0xff8e99a4) : juce::Colour (0xff6b7280)));
        g.drawText (status, juce::Rectangle<float> (content.getX(), y, content.getWidth(), line2), juce::Justification::centred, false);
    }
    else if (picture)
    {
        // Small enough that an absolute scale would flatten it: the loudest section fills it and
        // the bars show the 18 dB below.
        const auto loudest = MixPicture::loudestLevel (*measurements);
        MixPicture::paintLoudnessBars (g, { content.getX(), y, content.getWidth(), line2 }, *measurements,
                                       ZozereDidadi::primary.withAlpha (0.8f), loudest - 18.0f, loudest);
    }

    // The track shows only while uploading. Its fill is clamped to at least 4 % so a just-started
    // upload is visible: a progress of 0.01 draws 4 %, and 0.5 draws half the track.
    if (isUploading && ! isReady)
    {
        const auto track = juce::Rectangle<float> (card.getX() + 4.0f, card.getBottom() - 3.0f, card.getWidth() - 8.0f, 3.0f);
        g.setColour (outline);
        g.fillRoundedRectangle (track, 1.5f);
        g.setColour (progressColour);
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * (float) juce::jlimit (0.04, 1.0, uploadProgress)), 1.5f);
    }
}

void UploadItemComponent::paintImage (juce::Graphics& g, juce::Rectangle<float> card)
{
    g.setColour (dark() ? juce::Colour (0xff2a3441) : juce::Colours::black.withAlpha (0.08f));
    g.drawRoundedRectangle (card, 8.0f, 1.0f);

    const auto inner = card.reduced (4.0f);
    // The save state restores the clip when this method returns, so the rounded clip limits only
    // the thumbnail or placeholder.
    juce::Graphics::ScopedSaveState clip (g);
    juce::Path rounded;
    rounded.addRoundedRectangle (inner, 6.0f);
    g.reduceClipRegion (rounded);

    if (thumbnail.isValid())
    {
        // Images are drawn with the current colour's opacity, which the outline left at 8 %.
        g.setOpacity (1.0f);
        // stretchToFit ignores the aspect ratio and fills the whole inner box.
        g.drawImage (thumbnail, inner, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (dark() ? juce::Colour (0xff0b1220) : juce::Colours::black.withAlpha (0.05f));
        g.fillRect (inner);
    }

    // The file-type icon appears only once the upload is ready, centred at 58 % of the inner
    // height.
    if (isReady)
        if (auto* icon = icons->image())
        {
            const auto side = inner.getHeight() * 0.58f;
            icon->drawWithin (g, juce::Rectangle<float> (side, side).withCentre (inner.getCentre()),
                              juce::RectanglePlacement::centred, 1.0f);
        }
}

void UploadItemComponent::paintRemoveButton (juce::Graphics& g)
{
    const auto circle = getRemoveButtonBounds();
    g.setColour (dark() ? juce::Colour (0xffe5e7eb) : juce::Colour (0xff374151));
    g.fillEllipse (circle);
    g.setColour (dark() ? juce::Colours::black.withAlpha (0.25f) : juce::Colours::white.withAlpha (0.4f));
    g.drawEllipse (circle, 0.75f);

    // Two 1.4-unit strokes spanning ±2.5 units around the centre draw the cross.
    const auto c = circle.getCentre();
    g.setColour (dark() ? juce::Colour (0xff1f2937) : juce::Colours::white);
    g.drawLine (c.x - 2.5f, c.y - 2.5f, c.x + 2.5f, c.y + 2.5f, 1.4f);
    g.drawLine (c.x + 2.5f, c.y - 2.5f, c.x - 2.5f, c.y + 2.5f, 1.4f);
}

//==============================================================================
void UploadItemComponent::mouseEnter (const juce::MouseEvent&)
{
    // Hover is what shows the remove button, so entering and leaving repaint explicitly; automatic
    // mouse-activity repaints were switched off in the constructor.
    hovered = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void UploadItemComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void UploadItemComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press inside the remove box is left to mouseUp; anywhere else, the chip's click fires on
    // the press.
    if (! getRemoveButtonBounds().contains (e.position) && onClick != nullptr)
        onClick();
}

void UploadItemComponent::mouseUp (const juce::MouseEvent& e)
{
    // Removal happens on a release inside the box, and the isRemoved check stops a second release
    // from removing again or calling onRemove twice.
    if (! getRemoveButtonBounds().contains (e.position) || isRemoved)
        return;
    // The attachment is marked removed before the poll stops and before onRemove, so the owner
    // already sees it as removed.
    attachment->markRemoved();
    stopTimer();
    if (onRemove != nullptr)
        onRemove();
}
