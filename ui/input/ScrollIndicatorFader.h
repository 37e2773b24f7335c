#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** The opacity of the message input's scroll indicator: it fades in while the pointer is over the
    field or the text scrolls, stays for a moment after the last scroll, then fades out. Ticks at
    30 Hz only while it is changing. Message thread only. */
class ScrollIndicatorFader final : private juce::Timer
{
public:
    static constexpr int tickHz = 30;
    static constexpr int holdAfterScrollMs = 900;

    /** repaint is called whenever the opacity changed. */
    explicit ScrollIndicatorFader (std::function<void()> repaint);
    ~ScrollIndicatorFader() override;

    void setHovered (bool isHovered);
    void noteScrolled();
    /** Drops to invisible at once, e.g. when there is nothing left to scroll. */
    void hideNow();

    float getOpacity() const noexcept { return opacity; }

private:
    void timerCallback() override;
    float targetOpacity() const noexcept;

    std::function<void()> repaint;
    bool hovered = false;
    juce::uint32 lastScrollMs = 0;
    bool scrolledRecently = false;
    float opacity = 0.0f;
};
