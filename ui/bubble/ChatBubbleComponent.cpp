/*
 * A juce::Component showing one chat message as thinking dots, image or audio attachments, or
 * markdown text laid out by a BubbleTextLayout, with tables in child viewports. Whole messages
 * come through setMessage, are kept in messageText under textLock, and are laid out from a copy in
 * layoutSource; streamed answers grow streamBuffer, and every growth goes straight into
 * textLayout.update. finalizeStreamingText moves the buffer into layoutSource, so the finished
 * text keeps its streamed layout. Width-dependent layout runs only once the component has a width,
 * from resized, paint or getCurrentRenderedHeight. version is bumped when the content is rebound,
 * released or grows, so a context menu opened earlier drops its result.
 */
#include "ui/bubble/ChatBubbleComponent.h"

#include "store/ConversationManager.h"
#include "store/MessageKind.h"
#include "ui/bubble/BubbleTextRendering.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/markdown/MarkdownText.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/bubble/TableComponent.h"
#include "ui/look/Typography.h"

namespace
{
    // Rate of the timer behind the thinking dots, the shimmer and the copied check.
    constexpr int animationHz = 30;
}

ChatBubbleComponent::ChatBubbleComponent (ChatBubbleHost* h)
    : host (h), interaction (*this, textLayout, h, makeInteractionCallbacks())
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    // A table takes its row-based height, plus a scroll bar's thickness when its natural width
    // exceeds the content width by more than half a pixel.
    textLayout.measureTableHeight = [this] (const TableData& data)
    {
        const float height = (float) TableComponent::tableHeightFor (data.rows.size(), scale);
        const bool scrolls = TableComponent::measureNaturalWidth (data, scale) > contentWidthFor ((float) getWidth()) + 0.5f;
        return height + (scrolls ? (float) BubbleTableViewports::scrollBarThickness (scale) : 0.0f);
    };
}

ChatBubbleComponent::~ChatBubbleComponent()
{
    stopTimer();
}

BubbleInteraction::Callbacks ChatBubbleComponent::makeInteractionCallbacks()
{
    // The interaction is a member: it never calls these after the bubble is gone.
    BubbleInteraction::Callbacks callbacks;
    callbacks.textOrigin = [this] { return textOrigin(); };
    callbacks.showsText = [this] { return showsText(); };
    callbacks.clickButton = [this] (juce::Point<float> position) { return handleButtonClick (position); };
    callbacks.isOnRetryButton = [this] (juce::Point<float> position) { return showsRetry() && getRetryButtonBounds().contains (position); };
    // The pointer refers into the attachments' image list and stays usable only until that list
    // changes.
    callbacks.imageAt = [this] (juce::Point<float> position) -> const juce::Image*
    {
        int index = -1;
        return getImagePreviewHit (position, index) ? &attachments.getImages()[(size_t) index] : nullptr;
    };
    callbacks.fullText = [this] { return getFullPlainTextWithTables(); };
    callbacks.clearTableSelections = [this] { clearTableSelections(); };
    return callbacks;
}

//==============================================================================
void ChatBubbleComponent::setText (const juce::String& text)
{
    // messageText is written here and read through readText, both under textLock.
    const juce::ScopedLock sl (textLock);
    messageText = text;
}

juce::String ChatBubbleComponent::readText() const
{
    const juce::ScopedLock sl (textLock);
    return messageText;
}

void ChatBubbleComponent::setMessage (const juce::String& text, bool user, float newScale, int newDisplayIndex,
                                      int newConversationIndex, bool rightAlign)
{
    // Bumped first, so the result of a context menu opened on the previous message is ignored.
    ++version;
    setText (text);
    isUser = user;
    scale = newScale;
    displayIndex = newDisplayIndex;
    conversationIndex = newConversationIndex;
    rightAlignPlaceholder = rightAlign;
    thinking = false;
    attachments.clear();
    streaming = shimmerOn = false;
    streamBuffer.clear();
    // forget rather than clear: the indices point into text that is being replaced, and no change
    // notice is sent in the middle of a rebind.
    interaction.getSelection().forget();

    thinking = text == ConversationManager::thinkingPlaceholder;
    // bind may swap the stored text for the string it returns, before rebuildFromText reads the
    // text.
    bindAttachments (text);

    rebuildFromText();
    updateAnimationTimer();
    repaint();
}

void ChatBubbleComponent::bindAttachments (const juce::String& text)
{
    // Only the program writes attachment prefixes, and only into the user's own messages.
    if (! isUser || ! attachmentRecord)
        return;
    // Only user bubbles with attachmentRecord set are bound; a non-empty result of bind becomes
    // the message text.
    if (const auto missing = attachments.bind (text); missing.isNotEmpty())
        setText (missing);
}

void ChatBubbleComponent::rebuildFromText()
{
    textLayout.reset();
    layoutValid = false;
    layoutSource.clear();
    // Without text, tables and every child component are removed and no layout is made.
    if (! showsText())
    {
        tables.clear();
        removeAllChildren();
        return;
    }
    // At zero width the layout waits for resized or paint; only the table viewports are brought up
    // to date.
    if (getWidth() > 0)
        ensureTextLayoutValid (getWidth());
    else
        updateTableViewports();
}

void ChatBubbleComponent::releaseHeavyContent()
{
    ++version;
    // Everything dropped here is rebuilt lazily: layoutValid is false so the next layout re-reads
    // the text, and the attachments come back through restoreHeavyContentIfNeeded.
    attachments.release();
    textLayout.reset();
    layoutValid = false;
    layoutSource.clear();
    streamBuffer.shrink_to_fit();
    tables.clear();
    removeAllChildren();
    interaction.getSelection().forget();
}

void ChatBubbleComponent::restoreHeavyContentIfNeeded()
{
    // takeRelease reports a pending release; the attachments are then bound again from the stored
    // text.
    if (attachments.takeRelease())
        bindAttachments (readText());
}

//==============================================================================
void ChatBubbleComponent::appendToStreamingText (const juce::String& chunk)
{
    streaming = true;
    thinking = false;

    // A status chunk arriving on an empty buffer starts shimmer mode: the buffer holds the status
    // with "..." removed and the layout restarts from it. This path returns without bumping
    // version.
    if (streamBuffer.empty() && chunk.startsWith ("Searching the web"))
    {
        shimmerOn = true;
        painter.restartShimmer();
        streamBuffer = chunk.replace ("...", "").toStdString();
        resetTableStreamingCaches();
        updateStreamingTablesFromBufferIfNeeded();
        updateAnimationTimer();
        repaint();
        return;
    }

    // The first chunk that is not a status line drops the status text from the buffer and stops
    // the shimmer.
    if (shimmerOn && ! chunk.startsWith ("Searching the web"))
    {
        // The first real words replace the status line entirely.
        shimmerOn = false;
        painter.restartShimmer();
        streamBuffer.clear();
        resetTableStreamingCaches();
        updateAnimationTimer();
    }

    const bool wasEmpty = streamBuffer.empty();
    appendToStreamBuffer (chunk);
    // BubbleTextLayout::update needs text extending its last update, so the layout restarts
    // whenever the buffer was empty before this chunk.
    if (wasEmpty)
        resetTableStreamingCaches();

    ++version;
    updateStreamingTablesFromBufferIfNeeded();
    repaint();
}

void ChatBubbleComponent::appendToStreamBuffer (const juce::String& chunk)
{
    // Grows geometrically from 16 KiB, so a long answer is not copied at every chunk.
    const auto* utf8 = chunk.toRawUTF8();
    // strlen counts UTF-8 bytes, matching the byte size of streamBuffer.
    const auto bytes = std::strlen (utf8);
    if (streamBuffer.size() + bytes > streamBuffer.capacity())
        streamBuffer.reserve (std::max ((streamBuffer.size() + bytes) * 2, (size_t) 16384));
    streamBuffer.append (utf8, bytes);
}

void ChatBubbleComponent::seedStreamingResume (const juce::String& text)
{
    ++version;
    streaming = true;
    thinking = shimmerOn = false;
    // The buffer is replaced outright rather than extended, so the layout is reset before it is
    // updated from it.
    streamBuffer = text.toStdString();
    resetTableStreamingCaches();
    updateStreamingTablesFromBufferIfNeeded();
    updateAnimationTimer();
    repaint();
}

void ChatBubbleComponent::finalizeStreamingText()
{
    if (! streaming)
        return;
    shimmerOn = false;
    // The layout is brought up to date with the whole buffer before the buffer is moved away.
    if (getWidth() > 0)
        ensureStreamingLayoutValid (getWidth());
    setText (juce::String::fromUTF8 (streamBuffer.data(), (int) streamBuffer.size()));
    // The streaming layout already shows exactly this text: keep it, so the bubble does not jump.
    layoutSource = std::move (streamBuffer);
    streamBuffer = {};
    streaming = false;
    // Only valid when a layout was built above; at zero width the next layout re-reads the text
    // set just before.
    layoutValid = getWidth() > 0;
    updateAnimationTimer();
    repaint();
}

void ChatBubbleComponent::resetTableStreamingCaches()
{
    textLayout.reset();
    layoutValid = false;
}

void ChatBubbleComponent::updateStreamingTablesFromBufferIfNeeded()
{
    if (getWidth() > 0)
        ensureStreamingLayoutValid (getWidth());
}

//==============================================================================
float ChatBubbleComponent::maxBubbleWidth (float rowWidth) const
{
    const bool narrow = isUser && showsText();
    // User text bubbles take 65% of the row less both margins: a row of 800 with margin·scale 16
    // gives 499.2.
    return juce::jmax (1.0f, (rowWidth - 2.0f * margin * scale) * (narrow ? 0.65f : 1.0f));
}

float ChatBubbleComponent::contentWidthFor (float rowWidth) const
{
    return juce::jmax (1.0f, maxBubbleWidth (rowWidth) - 2.0f * padding * scale);
}

void ChatBubbleComponent::ensureTextLayoutValid (int width)
{
    // While streaming the layout always follows streamBuffer, never the stored text.
    if (streaming)
    {
        ensureStreamingLayoutValid (width);
        return;
    }
    if (! showsText() || width <= 0)
        return;

    const auto widthBefore = textLayout.getWidth();
    textLayout.configure (isUser, scale, contentWidthFor ((float) width));
    // configure drops every layout when the width or scale changes, so the text is laid out again
    // then, when layoutValid is false, or when nothing was laid out.
    if (! layoutValid || ! juce::approximatelyEqual (widthBefore, textLayout.getWidth()) || textLayout.getItems().empty())
    {
        // The source is re-read only when invalid; a width change lays out the same layoutSource
        // again.
        if (! layoutValid)
            layoutSource = readText().toStdString();
        textLayout.update (layoutSource);
        layoutValid = true;
    }
    // Remembered so resized can tell whether the row width really changed.
    layoutRowWidth = (float) width;
    updateTableViewports();
}

void ChatBubbleComponent::ensureStreamingLayoutValid (int width)
{
    if (width <= 0)
        return;
    textLayout.configure (isUser, scale, contentWidthFor ((float) width));
    // Called on every streaming update; the layout redoes only the part after its committed
    // chunks.
    textLayout.update (streamBuffer);
    layoutRowWidth = (float) width;
    updateTableViewports();
}

juce::Rectangle<float> ChatBubbleComponent::getBubbleRect() const
{
    const float rowWidth = (float) getWidth();
    const float y = gapAbove * scale;
    if (thinking)
    {
        // At the margin like every other answer (or like a user bubble when right-aligned).
        const float w = (3.0f * 5.0f + 2.0f * 4.0f + 2.0f * 10.0f) * thinkingUnit(), h = (5.0f + 2.0f * 10.0f) * scale;
        const float x = rightAlignPlaceholder ? rowWidth - margin * scale - w : margin * scale;
        return { x, y, w, h };
    }

    const float maxWidth = maxBubbleWidth (rowWidth);
    float height = 0.0f;
    // The body height comes from the audio chip (74·scale), then the image grid, then the text
    // layout.
    if (attachments.isAudioChip())
        height = 74.0f * scale;
    else if (! attachments.getImages().empty())
        height = attachments.getImagesHeight (scale, contentWidthFor (rowWidth));
    else
        height = textLayout.getContentHeight();

    if (isUser && showsText())
    {
        // User text bubbles shrink to the text's used width rounded up plus padding, capped at
        // maxWidth and aligned to the right margin.
        const float w = juce::jmin (maxWidth, std::ceil (textLayout.measureUsedWidth()) + 2.0f * padding * scale);
        return { rowWidth - margin * scale - w, y, w, height + 2.0f * padding * scale };
    }
    return { margin * scale, y, maxWidth, height + 2.0f * padding * scale };
}

juce::Point<float> ChatBubbleComponent::textOrigin() const
{
    const auto r = getBubbleRect();
    return { r.getX() + padding * scale, r.getY() + padding * scale };
}

juce::Rectangle<float> ChatBubbleComponent::imageArea() const
{
    const auto r = getBubbleRect();
    return r.reduced (0.0f, padding * scale).withTrimmedLeft (padding * scale).withTrimmedRight (padding * scale);
}

float ChatBubbleComponent::getRenderedContentBottomLocal() const
{
    // -1 tells callers that no text is laid out yet.
    if (textLayout.getItems().empty())
        return -1.0f;
    return textOrigin().y + textLayout.getContentHeight();
}

int ChatBubbleComponent::getCurrentRenderedHeight (int width)
{
    // Attachments decide which branch applies, so released ones are restored before measuring.
    restoreHeavyContentIfNeeded();
    const float base = (gapAbove + hoverRoom) * scale;
    if (thinking)
        return juce::roundToInt (base + (5.0f + 2.0f * 10.0f) * scale);
    if (! attachments.getImages().empty())
        return juce::roundToInt (base + 2.0f * padding * scale + attachments.getImagesHeight (scale, contentWidthFor ((float) width)));
    if (attachments.isAudioChip())
        return juce::roundToInt (base + (2.0f * padding + 63.0f) * scale);

    // The component takes the requested width first, since the layout and the table viewports read
    // getWidth(); the height is kept at least 1.
    if (getWidth() != width)
        setSize (width, juce::jmax (1, getHeight()));
    ensureTextLayoutValid (width);
    // Each table adds one tableGap·scale on top of the laid-out content height.
    float height = base + 2.0f * padding * scale + textLayout.getContentHeight()
                 + (float) textLayout.getNumTables() * tableGap * scale;
    if (! isUser)
    {
        // Assistant answers get 48·scale below with a retry button, 12·scale otherwise, and always
        // at least content bottom + 52·scale, room for the hover buttons placed 30·scale below the
        // content with size 20·scale.
        height += (showsRetry() ? 48.0f : 12.0f) * scale;
        if (const auto bottom = getRenderedContentBottomLocal(); bottom >= 0.0f)
            height = juce::jmax (height, bottom + (30.0f + 2.0f + 20.0f) * scale);
    }
    return (int) std::ceil (height);
}

// Estimates a height without a component: same branches as getCurrentRenderedHeight, but prose is
// laid out in one 16 px face without markdown styling.
int ChatBubbleComponent::calculateHeightForMessage (const juce::String& text, bool isUser, float scale, int width)
{
    const float base = (gapAbove + hoverRoom) * scale;
    if (text == ConversationManager::thinkingPlaceholder)
        return juce::roundToInt (base + 25.0f * scale);
    const auto kind = isUser ? MessageKind::of (text, true) : MessageKind::text;
    if (kind == MessageKind::audioRecord)
        return juce::roundToInt ((48.0f + 8.0f + 63.0f + 2.0f * padding) * scale);
    if (kind == MessageKind::imagesRecord)
    {
        const auto paths = MessageKind::imagePaths (text, kind);
        // Only two or more images use the grid height; a single image falls through to the fixed
        // 320·scale below.
        if (paths.size() > 1)
            return juce::roundToInt (base + 2.0f * padding * scale + BubbleAttachments::gridHeight (paths.size(), scale));
    }
    if (MessageKind::isImageRecord (kind))
        return juce::roundToInt (base + (2.0f * padding + 320.0f) * scale);

    // Table rows leave the text; each table adds its own height and gaps.
    juce::String prose;
    float tablesHeight = 0.0f;
    for (const auto& t : SimpleMarkdownParser::parseTablesOnly (text, isUser))
        if (t.isTable)
            tablesHeight += (2.0f + 50.0f + 49.0f * (float) t.tableData->rows.size() + 3.0f * tableGap) * scale;
    // Table row lines are left out of the prose so they are not measured twice.
    for (const auto& line : MarkdownText::splitLines (text))
        if (! MarkdownText::isTableRowLine (line.trim()))
            prose << line << "\n";

    const float maxWidth = ((float) width - 2.0f * margin * scale) * (isUser ? 0.65f : 1.0f);
    juce::AttributedString s;
    s.append (prose.trimEnd(), getInterFont (16.0f, 400));
    finishBubbleAttributedString (s, isUser, scale);
    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (1.0f, maxWidth - 2.0f * padding * scale));
    float height = base + 2.0f * padding * scale + layout.getHeight() + tablesHeight;
    if (! isUser)
        height += 12.0f * scale;
    return (int) std::ceil (height);
}

//==============================================================================
void ChatBubbleComponent::updateTableViewports()
{
    tables.update (textLayout, isUser, scale, textOrigin(), contentWidthFor ((float) getWidth()));
}

void ChatBubbleComponent::resized()
{
    // A new width lays everything out again; otherwise the existing tables are only repositioned.
    if (getWidth() > 0 && ! juce::approximatelyEqual ((float) getWidth(), layoutRowWidth))
        ensureTextLayoutValid (getWidth());
    else if (tables.size() > 0)
        tables.place (textLayout, textOrigin(), contentWidthFor ((float) getWidth()));
}

std::vector<juce::Rectangle<float>> ChatBubbleComponent::getImagePreviewGeometry() const
{
    return attachments.getImageCells (imageArea(), isUser, scale);
}

bool ChatBubbleComponent::getImagePreviewHit (juce::Point<float> position, int& index) const
{
    const auto cells = getImagePreviewGeometry();
    // The index is the position of the first cell that contains the point.
    const auto hit = std::find_if (cells.begin(), cells.end(), [position] (const auto& cell) { return cell.contains (position); });
    if (hit == cells.end())
        return false;
    index = (int) (hit - cells.begin());
    return true;
}

juce::String ChatBubbleComponent::getAudioDisplayName() const
{
    return attachments.getAudioDisplayName();
}

//==============================================================================
bool ChatBubbleComponent::showsRetry() const
{
    // Only an assistant bubble whose display index is the host's failed answer, with a non-empty
    // error text, shows the retry button.
    return ! isUser && host != nullptr && displayIndex >= 0 && host->getFailedAnswerIndex() == displayIndex
        && host->getFailedAnswerErrorText().isNotEmpty();
}

bool ChatBubbleComponent::showsHoverButtons() const
{
    return interaction.isHovered() && showsText() && ! streaming && ! showsRetry();
}

juce::Rectangle<float> ChatBubbleComponent::getRetryButtonBounds() const
{
    const float textHeight = textLayout.getContentHeight();
    // The retry button sits below the text, at text height plus twice gapAbove and twice padding,
    // all scaled.
    return { (margin + padding) * scale, textHeight + 2.0f * gapAbove * scale + 2.0f * padding * scale,
             88.0f * scale, 32.0f * scale };
}

void ChatBubbleComponent::computeHoverButtonBounds (juce::Rectangle<float>& copyOrEdit, juce::Rectangle<float>& copy) const
{
    const float size = 20.0f * scale;
    if (isUser)
    {
        const float y = getBubbleRect().getBottom() + 16.0f * scale;
        copy = { (float) getWidth() - 88.0f * scale, y, size, size };
        copyOrEdit = { (float) getWidth() - 50.0f * scale, y, size, size };
        return;
    }
    // Answers put their one button 30·scale below the content, kept inside the component, or
    // 32·scale above its bottom when nothing is laid out; copyOrEdit then equals copy.
    const float bottom = getRenderedContentBottomLocal();
    const float y = bottom < 0.0f ? (float) getHeight() - 32.0f * scale
                                  : juce::jmin ((float) getHeight() - size - 2.0f * scale, bottom + 30.0f * scale);
    copy = { (margin + 20.0f - 10.0f) * scale, y, size, size };
    copyOrEdit = copy;
}

bool ChatBubbleComponent::handleButtonClick (juce::Point<float> position)
{
    // Retry is tested first: hover buttons are hidden while it shows.
    if (showsRetry() && getRetryButtonBounds().contains (position))
    {
        host->retryLastChatRequest();
        return true;
    }
    if (! showsHoverButtons())
        return false;

    juce::Rectangle<float> first, copy;
    computeHoverButtonBounds (first, copy);
    if (copy.contains (position))
    {
        BubbleInteraction::copyToClipboard (getFullPlainTextWithTables());
        interaction.showCopiedCheck();
        // The timer drives the copied check; timerCallback stops it once nothing animates.
        if (! isTimerRunning())
            startTimerHz (animationHz);
        repaint();
        return true;
    }
    // The user's edit button fills the input bar when the message has a conversation index and a
    // host, else copies the raw text.
    if (isUser && first.contains (position))
    {
        const auto text = readText();
        if (conversationIndex >= 0 && host != nullptr)
            host->populateInputBarForEdit (text, conversationIndex);
        else
            BubbleInteraction::copyToClipboard (text);
        return true;
    }
    return false;
}

//==============================================================================
juce::String ChatBubbleComponent::getFullPlainTextWithTables() const
{
    auto text = textLayout.getFullPlainTextWithTables();
    // Falls back to the stored text when the layout yields no text.
    return text.isEmpty() ? readText() : text;
}

int ChatBubbleComponent::getCharacterIndexAtPosition (juce::Point<float> position, bool clamp) const
{
    return interaction.characterIndexAt (position, clamp);
}

juce::String ChatBubbleComponent::getLinkAtPosition (juce::Point<float> position) const { return interaction.linkAt (position); }
void ChatBubbleComponent::selectWordAt (int index)            { interaction.getSelection().selectWordAt (index); }
void ChatBubbleComponent::selectAll()                         { interaction.getSelection().selectAll(); }
void ChatBubbleComponent::clearSelection()                    { interaction.getSelection().clear(); }
juce::String ChatBubbleComponent::getSelectedText() const     { return interaction.getSelection().getSelectedText(); }
void ChatBubbleComponent::handleContextMenuResult (int itemId) { interaction.handleContextMenuResult (itemId); }

void ChatBubbleComponent::showContextMenu (juce::Point<int> position)
{
    const auto screen = localPointToGlobal (position);
    interaction.makeContextMenu().showMenuAsync (juce::PopupMenu::Options()
                                                     .withTargetScreenArea ({ screen.x, screen.y, 1, 1 })
                                                     .withStandardItemHeight (26)
                                                     .withMinimumWidth (160),
                                                 makeContextMenuResultHandler());
}

std::function<void (int)> ChatBubbleComponent::makeContextMenuResultHandler()
{
    // The captured version and weak reference let the handler ignore results after the bubble is
    // deleted or rebound.
    const int versionAtOpen = version;
    juce::WeakReference<ChatBubbleComponent> self (this);
    return [self, versionAtOpen] (int result)
    {
        // The bubble may have been rebound to another message meanwhile.
        if (self != nullptr && self->version == versionAtOpen)
            self->handleContextMenuResult (result);
    };
}

void ChatBubbleComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showContextMenu (e.getPosition());
    else
        interaction.mouseDown (e);
}

void ChatBubbleComponent::mouseDrag (const juce::MouseEvent& e)  { interaction.mouseDrag (e); }
void ChatBubbleComponent::mouseUp (const juce::MouseEvent& e)    { interaction.mouseUp (e); }
void ChatBubbleComponent::mouseMove (const juce::MouseEvent& e)  { interaction.mouseMove (e); }
void ChatBubbleComponent::mouseEnter (const juce::MouseEvent& e) { interaction.mouseEnter (e); }
void ChatBubbleComponent::mouseExit (const juce::MouseEvent&)    { interaction.mouseExit(); }
bool ChatBubbleComponent::keyPressed (const juce::KeyPress& key) { return interaction.keyPressed (key); }

//==============================================================================
void ChatBubbleComponent::updateAnimationTimer()
{
    // Only the thinking dots or the shimmer keep the timer running here; in every other case it is
    // stopped.
    if (thinking || shimmerOn)
    {
        if (! isTimerRunning())
            startTimerHz (animationHz);
    }
    else
    {
        stopTimer();
    }
}

void ChatBubbleComponent::timerCallback()
{
    painter.advanceAnimation (shimmerOn);
    const bool copiedCheckShows = interaction.updateCopiedCheck();
    // The timer stops once neither animation nor the copied check is showing.
    if (! thinking && ! shimmerOn && ! copiedCheckShows)
        stopTimer();
    repaint();
}

void ChatBubbleComponent::paint (juce::Graphics& g)
{
    restoreHeavyContentIfNeeded();
    // Painting can be the first place a width is known, so the layout is made here when needed.
    if (getWidth() > 0 && showsText())
        ensureTextLayoutValid (getWidth());
    // The first of thinking, images and audio that applies is painted instead of the text.
    if (thinking)
        return painter.paintThinkingDots (g, getBubbleRect(), thinkingUnit());
    if (! attachments.getImages().empty())
        return painter.paintImages (g, attachments.getImages(), getImagePreviewGeometry(), scale);
    if (attachments.isAudioChip())
        return painter.paintAudioChip (g, imageArea(), getAudioDisplayName(), isUser, scale);

    BubblePainter::TextScene scene;
    scene.origin = textOrigin();
    scene.userFill = getBubbleRect();
    scene.userCornerRadius = userCornerRadius * scale;
    scene.isUser = isUser;
    scene.scale = scale;
    scene.selection = interaction.getSelection().getRange();
    scene.shimmer = shimmerOn;
    scene.showsRetry = showsRetry();
    scene.retryHovered = interaction.isRetryHovered();
    scene.retry = getRetryButtonBounds();
    scene.showsHoverButtons = showsHoverButtons();
    scene.copied = interaction.isShowingCopiedCheck();
    // The hover button rectangles are written straight into the scene.
    computeHoverButtonBounds (scene.copyOrEdit, scene.copy);
    painter.paintText (g, textLayout, scene);
}
