#pragma once

#include "ui/bubble/BubbleAttachments.h"
#include "ui/bubble/BubbleInteraction.h"
#include "ui/bubble/BubblePainter.h"
#include "ui/bubble/BubbleTableViewports.h"
#include "ui/bubble/BubbleTextLayout.h"
#include "ui/markdown/TextToken.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class ChatBubbleHost;
class TableComponent;

/** One message in the chat: a user message on an accent bubble at the right, an answer as text
    across the row, the "thinking" placeholder, one image or a grid of images, or an audio chip.
    The text is parsed as markdown and laid out here; tables are child components. Attachments,
    tables, the pointer and keyboard, and the painting are each kept by a helper it owns.

    Attachment prefixes ("audio://", "image://", "images://") are honoured only for user messages:
    the program writes them for the files the user attached, and an answer must never make a
    bubble read a local file. Links open only when they are http or https.

    Threading: message thread only. The text is read under a lock because a copy of it may be
    taken while it is replaced. */
class ChatBubbleComponent final : public juce::Component,
                                  private juce::Timer
{
public:
    explicit ChatBubbleComponent (ChatBubbleHost* host = nullptr);
    ~ChatBubbleComponent() override;

    /** Whether the next message bound is an attachment record the program wrote: only then
        does an "image://" or "audio://" text show its files. Records of older files count. */
    void setAttachmentRecord (bool isRecord) noexcept { attachmentRecord = isRecord; }

    /** (Re)binds a pooled bubble to a message. */
    void setMessage (const juce::String& text, bool isUser, float scale, int displayIndex, int conversationIndex,
                     bool rightAlignPlaceholder = false);

    /** Streaming: chunks are appended as they arrive; finalize makes the buffer the message. */
    void appendToStreamingText (const juce::String& chunk);
    void seedStreamingResume (const juce::String& text);
    void finalizeStreamingText();
    bool isStreaming() const noexcept { return streaming; }
    bool isShowingStatusShimmer() const noexcept { return shimmerOn; }

    /** Height of the whole row at width, hover-button room included. */
    int getCurrentRenderedHeight (int width);
    /** The same estimated from the text alone, without a bubble. */
    static int calculateHeightForMessage (const juce::String& text, bool isUser, float scale, int width);

    /** Drops images, layouts, tokens and tables of a bubble that left the visible window. */
    void releaseHeavyContent();

    void ensureTextLayoutValid (int width);
    void ensureStreamingLayoutValid (int width);
    juce::Rectangle<float> getBubbleRect() const;
    /** The bottom of the text or tables in the row's coordinates, or -1 when unknown. */
    float getRenderedContentBottomLocal() const;

    juce::String getLinkAtPosition (juce::Point<float> position) const;
    int getCharacterIndexAtPosition (juce::Point<float> position, bool clamp) const;
    void selectWordAt (int index);
    void selectAll();
    void clearSelection();
    juce::String getSelectedText() const;
    /** The message as plain text, tables as tab-separated lines. */
    juce::String getFullPlainTextWithTables() const;
    void showContextMenu (juce::Point<int> position);
    void handleContextMenuResult (int itemId);
    /** What the menu calls with its result: ignored once the bubble is rebound or gone. */
    std::function<void (int)> makeContextMenuResultHandler();

    /** The copy (and, for user bubbles, edit) button areas; empty when not shown. */
    void computeHoverButtonBounds (juce::Rectangle<float>& copyOrEdit, juce::Rectangle<float>& copy) const;
    juce::Rectangle<float> getRetryButtonBounds() const;
    bool handleButtonClick (juce::Point<float> position);

    /** Image cells in the row's coordinates. */
    std::vector<juce::Rectangle<float>> getImagePreviewGeometry() const;
    bool getImagePreviewHit (juce::Point<float> position, int& index) const;

    // State, for the chat view and tests.
    const juce::String& getMessageText() const noexcept { return messageText; }
    bool isUserMessage() const noexcept          { return isUser; }
    bool isThinking() const noexcept             { return thinking; }
    bool isAudioChip() const noexcept            { return attachments.isAudioChip(); }
    bool isImageGrid() const noexcept            { return attachments.getImages().size() > 1; }
    bool isSingleImage() const noexcept          { return attachments.getImages().size() == 1; }
    int getNumImages() const noexcept            { return (int) attachments.getImages().size(); }
    const juce::String& getAudioFileName() const noexcept { return attachments.getAudioFileName(); }
    juce::String getAudioDisplayName() const;
    int getVersion() const noexcept              { return version; }
    int getDisplayIndex() const noexcept         { return displayIndex; }
    int getConversationIndex() const noexcept    { return conversationIndex; }
    bool isShowingCopiedCheck() const noexcept   { return interaction.isShowingCopiedCheck(); }
    const BubbleTextLayout& getTextLayout() const noexcept { return textLayout; }
    int getNumTableViewports() const noexcept    { return tables.size(); }
    TableComponent* getTable (int index) const   { return tables.getTable (index); }
    void clearTableSelections()                  { tables.clearSelections(); }
    void setHoveredForTesting (bool isHovered) { interaction.setHovered (isHovered); repaint(); }
    void setClockForTesting (BubbleInteraction::Clock clock) { interaction.setClock (std::move (clock)); }
    /** Runs one animation tick (thinking dots, shimmer, the copy check's end). */
    void advanceAnimation() { timerCallback(); }
    bool isAnimationTicking() const noexcept { return isTimerRunning(); }

    // Geometry in design units; multiplied by the scale.
    static constexpr float margin = 20.0f, padding = 16.0f, gapAbove = 8.0f, hoverRoom = 48.0f;
    static constexpr float userCornerRadius = 18.0f, tableGap = 12.0f;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void timerCallback() override;
    void updateAnimationTimer();
    BubbleInteraction::Callbacks makeInteractionCallbacks();
    void bindAttachments (const juce::String& text);
    void setText (const juce::String& text);
    juce::String readText() const;
    void rebuildFromText();
    void restoreHeavyContentIfNeeded();
    void updateTableViewports();
    void updateStreamingTablesFromBufferIfNeeded();
    void resetTableStreamingCaches();
    void appendToStreamBuffer (const juce::String& chunk);
    /** Neither the thinking dots, images nor an audio chip: the bubble shows its text. */
    bool showsText() const noexcept { return ! thinking && ! attachments.isAudioChip() && attachments.getImages().empty(); }
    float maxBubbleWidth (float rowWidth) const;
    float contentWidthFor (float rowWidth) const;
    /** Pixels per design unit of the thinking dots: at least 1.5, so the dots stay legible at the
        window's scales. */
    float thinkingUnit() const noexcept { return juce::jmax (1.5f, scale); }
    juce::Point<float> textOrigin() const;
    juce::Rectangle<float> imageArea() const;
    bool showsRetry() const;
    bool showsHoverButtons() const;

    ChatBubbleHost* host;

    juce::CriticalSection textLock;
    juce::String messageText;
    int version = 0;
    bool isUser = false, rightAlignPlaceholder = false, attachmentRecord = true;
    float scale = 1.0f;
    int displayIndex = -1, conversationIndex = -1;
    bool thinking = false;

    bool streaming = false;
    std::string streamBuffer;
    bool shimmerOn = false;

    BubbleTextLayout textLayout;
    std::string layoutSource;
    bool layoutValid = false;
    float layoutRowWidth = 0.0f;

    BubbleAttachments attachments;
    BubbleTableViewports tables { *this, host };
    BubbleInteraction interaction;
    BubblePainter painter { host };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChatBubbleComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatBubbleComponent)
};
