#pragma once

#include "ui/bubble/BubbleTextLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ChatBubbleHost;

/** Draws what a message bubble shows: the thinking dots, images, the audio chip, or the text
    with its selection, the status shimmer, and the Retry and hover buttons. It keeps the
    animation's frame count and shimmer phase; everything else it is handed when it paints.

    Threading: message thread only. */
class BubblePainter
{
public:
    /** A text bubble as it is at the time of painting; rectangles in the bubble's coordinates. */
    struct TextScene
    {
        juce::Point<float> origin;
        /** The accent fill behind a user's text, with its corner radius. */
        juce::Rectangle<float> userFill;
        float userCornerRadius = 0.0f;
        bool isUser = false;
        float scale = 1.0f;
        juce::Range<int> selection;
        bool shimmer = false;
        bool showsRetry = false, retryHovered = false;
        juce::Rectangle<float> retry;
        bool showsHoverButtons = false, copied = false;
        juce::Rectangle<float> copyOrEdit, copy;
    };

    /** host draws the icons; without one there are none. */
    explicit BubblePainter (ChatBubbleHost* host);

    /** One animation frame: the thinking dots move on, and the shimmer while it shows. */
    void advanceAnimation (bool shimmerShown);
    /** Starts the shimmer's sweep from the left again. */
    void restartShimmer() noexcept;

    /** unit is the pixels per design unit of the dots. */
    void paintThinkingDots (juce::Graphics& g, juce::Rectangle<float> bubble, float unit) const;
    void paintImages (juce::Graphics& g, const std::vector<juce::Image>& images,
                      const std::vector<juce::Rectangle<float>>& cells, float scale) const;
    void paintAudioChip (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name, bool isUser, float scale) const;
    void paintText (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const;

private:
    void paintSelection (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const;
    void paintLines (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const;
    void paintShimmer (juce::Graphics& g, const BubbleTextLayout& layout, const TextScene& scene) const;
    void drawRetryButton (juce::Graphics& g, const TextScene& scene) const;
    void drawHoverButtons (juce::Graphics& g, const TextScene& scene) const;

    ChatBubbleHost* host;
    int frameCounter = 0;
    float shimmerPhase = 0.0f, shimmerDuration = 0.3f;
    int shimmerHold = 0;
};
