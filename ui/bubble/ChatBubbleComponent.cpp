#include "ui/bubble/ChatBubbleComponent.h"

#include "service/ImageDecoding.h"
#include "store/ConversationManager.h"
#include "ui/bubble/BubbleTextRendering.h"
#include "ui/bubble/ChatBubbleHost.h"
#include "ui/attach/HorizontalScrollViewport.h"
#include "ui/markdown/MarkdownText.h"
#include "ui/markdown/SimpleMarkdownParser.h"
#include "ui/bubble/TableComponent.h"
#include "ui/look/Typography.h"

namespace
{
    constexpr int animationHz = 30;
    int tableScrollBarThickness (float scale)
    {
        return juce::jmax (6, juce::roundToInt (8.0f * scale));
    }

    juce::String missingText (const juce::String& path)
    {
        const auto name = juce::File::createFileWithoutCheckingPath (path.trim()).getFileName();
        return (name.isEmpty() ? juce::String ("File") : name) + " is missing";
    }

    juce::Image loadImage (const juce::String& path)
    {
        const auto trimmed = path.trim();
        if (! juce::File::isAbsolutePath (trimmed))
            return {};
        const juce::File file (trimmed);
        return ImageDecoding::loadFile (file);
    }

    /** Cells of an image grid: side and columns by the number of images. */
    void gridShape (int count, float& cell, int& columns, int& rows)
    {
        if (count <= 2)      { cell = 160.0f; columns = count; rows = 1; }
        else if (count == 3) { cell = 140.0f; columns = 3; rows = 1; }
        else if (count == 4) { cell = 120.0f; columns = 4; rows = 1; }
        else                 { cell = 100.0f; columns = (count + 1) / 2; rows = 2; }
    }

    constexpr float gridGap = 4.0f;

    float gridHeight (int count, float scale)
    {
        float cell = 0.0f;
        int columns = 0, rows = 0;
        gridShape (count, cell, columns, rows);
        return ((float) rows * cell + (float) (rows - 1) * gridGap) * scale;
    }

    juce::Point<float> fitSingleImage (juce::Point<int> pixels, float scale, float contentWidth)
    {
        if (pixels.x <= 0 || pixels.y <= 0)
            return { 420.0f * scale, 320.0f * scale };
        const float fit = juce::jmin (420.0f * scale / (float) pixels.x, 320.0f * scale / (float) pixels.y, 1.5f);
        float w = juce::jmax (1.0f, (float) pixels.x * fit), h = juce::jmax (1.0f, (float) pixels.y * fit);
        if (contentWidth > 0.0f && w > contentWidth)
        {
            h = juce::jmax (1.0f, h * contentWidth / w);
            w = contentWidth;
        }
        return { w, h };
    }
}

ChatBubbleComponent::ChatBubbleComponent (ChatBubbleHost* h) : host (h)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    textLayout.measureTableHeight = [this] (const TableData& data)
    {
        const float height = (float) TableComponent::tableHeightFor (data.rows.size(), scale);
        const bool scrolls = TableComponent::measureNaturalWidth (data, scale) > contentWidthFor ((float) getWidth()) + 0.5f;
        return height + (scrolls ? (float) tableScrollBarThickness (scale) : 0.0f);
    };
}

ChatBubbleComponent::~ChatBubbleComponent()
{
    stopTimer();
}

//==============================================================================
void ChatBubbleComponent::setMessage (const juce::String& text, bool user, float newScale, int newDisplayIndex,
                                      int newConversationIndex, bool rightAlign)
{
    ++version;
    {
        const juce::ScopedLock sl (textLock);
        messageText = text;
    }
    isUser = user;
    scale = newScale;
    displayIndex = newDisplayIndex;
    conversationIndex = newConversationIndex;
    rightAlignPlaceholder = rightAlign;
    thinking = audioChip = false;
    images.clear();
    singleImageSize = {};
    audioName.clear();
    streaming = shimmerOn = false;
    streamBuffer.clear();
    selectionAnchor = selectionEnd = -1;

    thinking = text == ConversationManager::thinkingPlaceholder;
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

    auto setMissing = [this] (const juce::String& path)
    {
        const juce::ScopedLock sl (textLock);
        messageText = missingText (path);
    };

    if (text.startsWith ("audio://"))
    {
        const auto path = text.fromFirstOccurrenceOf ("audio://", false, false).trim();
        const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        if (file.existsAsFile())
        {
            audioChip = true;
            audioName = file.getFileName();
        }
        else
            setMissing (path);
    }
    else if (text.startsWith ("images://"))
    {
        auto paths = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("images://", false, false), ";", "");
        paths.trim();
        paths.removeEmptyStrings();
        for (const auto& path : paths)
            if (auto image = loadImage (path); image.isValid())
                images.push_back (image);
        if (images.empty())
            setMissing (paths.isEmpty() ? juce::String() : paths[0]);
        else if (images.size() == 1)
            singleImageSize = { images[0].getWidth(), images[0].getHeight() };
    }
    else if (text.startsWith ("image://"))
    {
        const auto path = text.fromFirstOccurrenceOf ("image://", false, false);
        if (auto image = loadImage (path); image.isValid())
        {
            images.push_back (image);
            singleImageSize = { image.getWidth(), image.getHeight() };
        }
        else
            setMissing (path);
    }
}

void ChatBubbleComponent::rebuildFromText()
{
    textLayout.reset();
    layoutValid = false;
    layoutSource.clear();
    if (thinking || audioChip || ! images.empty())
    {
        tables.clear();
        removeAllChildren();
        return;
    }
    if (getWidth() > 0)
        ensureTextLayoutValid (getWidth());
    else
        updateTableViewports();
}

void ChatBubbleComponent::releaseHeavyContent()
{
    ++version;
    heavyContentReleased = ! images.empty();
    images.clear();
    textLayout.reset();
    layoutValid = false;
    layoutSource.clear();
    streamBuffer.shrink_to_fit();
    tables.clear();
    removeAllChildren();
    selectionAnchor = selectionEnd = -1;
}

//==============================================================================
void ChatBubbleComponent::appendToStreamingText (const juce::String& chunk)
{
    streaming = true;
    thinking = false;

    if (streamBuffer.empty() && chunk.startsWith ("Searching the web"))
    {
        shimmerOn = true;
        shimmerPhase = 0.0f;
        shimmerHold = 0;
        streamBuffer = chunk.replace ("...", "").toStdString();
        resetTableStreamingCaches();
        updateStreamingTablesFromBufferIfNeeded();
        updateAnimationTimer();
        repaint();
        return;
    }

    if (shimmerOn && ! chunk.startsWith ("Searching the web"))
    {
        // The first real words replace the status line entirely.
        shimmerOn = false;
        shimmerPhase = 0.0f;
        streamBuffer.clear();
        resetTableStreamingCaches();
        updateAnimationTimer();
    }

    const bool wasEmpty = streamBuffer.empty();
    const auto* utf8 = chunk.toRawUTF8();
    const auto bytes = std::strlen (utf8);
    if (streamBuffer.size() + bytes > streamBuffer.capacity())
        streamBuffer.reserve (std::max ((streamBuffer.size() + bytes) * 2, (size_t) 16384));
    streamBuffer.append (utf8, bytes);
    if (wasEmpty)
        resetTableStreamingCaches();

    ++version;
    updateStreamingTablesFromBufferIfNeeded();
    repaint();
}

void ChatBubbleComponent::seedStreamingResume (const juce::String& text)
{
    ++version;
    streaming = true;
    thinking = shimmerOn = false;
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
    if (getWidth() > 0)
        ensureStreamingLayoutValid (getWidth());
    {
        const juce::ScopedLock sl (textLock);
        messageText = juce::String::fromUTF8 (streamBuffer.data(), (int) streamBuffer.size());
    }
    // The streaming layout already shows exactly this text: keep it, so the bubble does not jump.
    layoutSource = std::move (streamBuffer);
    streamBuffer = {};
    streaming = false;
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
    const bool narrow = isUser && ! thinking && ! audioChip && images.empty();
    return juce::jmax (1.0f, (rowWidth - 2.0f * margin * scale) * (narrow ? 0.65f : 1.0f));
}

float ChatBubbleComponent::contentWidthFor (float rowWidth) const
{
    return juce::jmax (1.0f, maxBubbleWidth (rowWidth) - 2.0f * padding * scale);
}

void ChatBubbleComponent::ensureTextLayoutValid (int width)
{
    if (streaming)
    {
        ensureStreamingLayoutValid (width);
        return;
    }
    if (thinking || audioChip || ! images.empty() || width <= 0)
        return;

    const auto widthBefore = textLayout.getWidth();
    textLayout.configure (isUser, scale, contentWidthFor ((float) width));
    if (! layoutValid || ! juce::approximatelyEqual (widthBefore, textLayout.getWidth()) || textLayout.getItems().empty())
    {
        if (! layoutValid)
        {
            const juce::ScopedLock sl (textLock);
            layoutSource = messageText.toStdString();
        }
        textLayout.update (layoutSource);
        layoutValid = true;
    }
    layoutRowWidth = (float) width;
    updateTableViewports();
}

void ChatBubbleComponent::ensureStreamingLayoutValid (int width)
{
    if (width <= 0)
        return;
    textLayout.configure (isUser, scale, contentWidthFor ((float) width));
    textLayout.update (streamBuffer);
    layoutRowWidth = (float) width;
    updateTableViewports();
}

float ChatBubbleComponent::textWidth() const
{
    float widest = 0.0f;
    for (auto& item : textLayout.getItems())
    {
        if (item.table != nullptr)
            return textLayout.getWidth();
        if (item.chunk == nullptr || item.chunk->layout == nullptr)
            continue;
        const auto& layout = *item.chunk->layout;
        // A line that ends without a line break was wrapped: the text needs the whole width.
        for (int l = 0; l < layout.getNumLines() - 1; ++l)
        {
            const int end = layout.getLine (l).stringRange.getEnd();
            if (end <= 0 || item.chunk->plainText[end - 1] != '\n')
                return textLayout.getWidth();
        }
        widest = juce::jmax (widest, layout.getWidth());
    }
    return widest;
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
    if (audioChip)
        height = 74.0f * scale;
    else if (images.size() > 1)
        height = gridHeight ((int) images.size(), scale);
    else if (images.size() == 1)
        height = fitSingleImage (singleImageSize, scale, contentWidthFor (rowWidth)).y;
    else
        height = textLayout.getContentHeight();

    if (isUser && audioChip == false && images.empty())
    {
        const float w = juce::jmin (maxWidth, std::ceil (textWidth()) + 2.0f * padding * scale);
        return { rowWidth - margin * scale - w, y, w, height + 2.0f * padding * scale };
    }
    return { margin * scale, y, maxWidth, height + 2.0f * padding * scale };
}

juce::Point<float> ChatBubbleComponent::textOrigin() const
{
    const auto r = getBubbleRect();
    return { r.getX() + padding * scale, r.getY() + padding * scale };
}

float ChatBubbleComponent::getRenderedContentBottomLocal() const
{
    if (textLayout.getItems().empty())
        return -1.0f;
    return textOrigin().y + textLayout.getContentHeight();
}

void ChatBubbleComponent::restoreHeavyContentIfNeeded()
{
    if (! heavyContentReleased)
        return;
    heavyContentReleased = false;
    const juce::String text = [this] { const juce::ScopedLock sl (textLock); return messageText; }();
    bindAttachments (text);
}

int ChatBubbleComponent::getCurrentRenderedHeight (int width)
{
    restoreHeavyContentIfNeeded();
    const float base = (gapAbove + hoverRoom) * scale;
    if (thinking)
        return juce::roundToInt (base + (5.0f + 2.0f * 10.0f) * scale);
    if (images.size() > 1)
        return juce::roundToInt (base + 2.0f * padding * scale + gridHeight ((int) images.size(), scale));
    if (images.size() == 1)
        return juce::roundToInt (base + 2.0f * padding * scale + fitSingleImage (singleImageSize, scale, contentWidthFor ((float) width)).y);
    if (audioChip)
        return juce::roundToInt (base + (2.0f * padding + 63.0f) * scale);

    if (getWidth() != width)
        setSize (width, juce::jmax (1, getHeight()));
    ensureTextLayoutValid (width);
    float height = base + 2.0f * padding * scale + textLayout.getContentHeight()
                 + (float) textLayout.getNumTables() * tableGap * scale;
    if (! isUser)
    {
        height += (showsRetry() ? 48.0f : 12.0f) * scale;
        if (const auto bottom = getRenderedContentBottomLocal(); bottom >= 0.0f)
            height = juce::jmax (height, bottom + (30.0f + 2.0f + 20.0f) * scale);
    }
    return (int) std::ceil (height);
}

int ChatBubbleComponent::calculateHeightForMessage (const juce::String& text, bool isUser, float scale, int width)
{
    const float base = (gapAbove + hoverRoom) * scale;
    if (text == ConversationManager::thinkingPlaceholder)
        return juce::roundToInt (base + 25.0f * scale);
    if (isUser && text.startsWith ("audio://"))
        return juce::roundToInt ((48.0f + 8.0f + 63.0f + 2.0f * padding) * scale);
    if (isUser && text.startsWith ("images://"))
    {
        auto paths = juce::StringArray::fromTokens (text.substring (9), ";", "");
        paths.removeEmptyStrings();
        if (paths.size() > 1)
            return juce::roundToInt (base + 2.0f * padding * scale + gridHeight (paths.size(), scale));
    }
    if (isUser && (text.startsWith ("image://") || text.startsWith ("images://")))
        return juce::roundToInt (base + (2.0f * padding + 320.0f) * scale);

    // Table rows leave the text; each table adds its own height and gaps.
    juce::String prose;
    float tablesHeight = 0.0f;
    for (const auto& t : SimpleMarkdownParser::parseTablesOnly (text, isUser))
        if (t.isTable)
            tablesHeight += (2.0f + 50.0f + 49.0f * (float) t.tableData->rows.size() + 3.0f * tableGap) * scale;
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
TableComponent* ChatBubbleComponent::getTable (int index) const
{
    return index >= 0 && index < (int) tables.size() ? tables[(size_t) index].table.get() : nullptr;
}

void ChatBubbleComponent::clearTableSelections()
{
    for (auto& slot : tables)
        slot.table->clearSelection();
}

void ChatBubbleComponent::updateTableViewports()
{
    std::vector<const BubbleTextLayout::Item*> found;
    for (auto& item : textLayout.getItems())
        if (item.table != nullptr)
            found.push_back (&item);

    for (size_t i = 0; i < found.size(); ++i)
    {
        if (i < tables.size())
        {
            // Tables that are complete keep their parsed data; only the one streaming changes.
            if (tables[i].shownData != found[i]->table.get())
            {
                tables[i].table->updateData (*found[i]->table);
                tables[i].shownData = found[i]->table.get();
            }
            continue;
        }
        TableSlot slot;
        slot.shownData = found[i]->table.get();
        slot.table = std::make_unique<TableComponent> (*found[i]->table, isUser, scale, host);
        slot.viewport = std::make_unique<HorizontalScrollViewport>();
        slot.viewport->setScrollBarThickness (tableScrollBarThickness (scale));
        slot.viewport->setViewedComponent (slot.table.get(), false);
        addAndMakeVisible (*slot.viewport);
        tables.push_back (std::move (slot));
    }
    while (tables.size() > found.size())
        tables.pop_back();

    layoutTableViewports();
}

void ChatBubbleComponent::layoutTableViewports()
{
    if (tables.empty())
        return;
    const auto origin = textOrigin();
    const float contentWidth = contentWidthFor ((float) getWidth());
    size_t index = 0;
    for (auto& item : textLayout.getItems())
    {
        if (item.table == nullptr || index >= tables.size())
            continue;
        auto& slot = tables[index++];
        if (std::abs (slot.table->getAvailableWidth() - contentWidth) > 1.0f)
        {
            slot.table->setAvailableWidth (contentWidth);
            slot.table->calculateColumnWidths();
        }
        slot.viewport->setBounds (juce::Rectangle<float> (origin.x, origin.y + item.y, contentWidth, item.height).toNearestInt());
    }
}

void ChatBubbleComponent::resized()
{
    if (getWidth() > 0 && ! juce::approximatelyEqual ((float) getWidth(), layoutRowWidth))
        ensureTextLayoutValid (getWidth());
    else
        layoutTableViewports();
}

//==============================================================================
void ChatBubbleComponent::updateAnimationTimer()
{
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

juce::String ChatBubbleComponent::getAudioDisplayName() const
{
    if (audioName.length() <= 18)
        return audioName;
    const bool hasExtension = audioName.containsChar ('.');
    const auto stem = hasExtension ? audioName.upToLastOccurrenceOf (".", false, false) : audioName;
    const auto extension = hasExtension ? audioName.fromLastOccurrenceOf (".", false, false) : juce::String();
    return stem.substring (0, 16).trim() + juce::String::fromUTF8 ("\xe2\x80\xa6 ") + extension;
}
