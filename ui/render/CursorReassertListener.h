#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Re-asserts the cursor around mouse events of the window it listens to (attach it to the
    editor for all nested children): moves, enters and drags force a cursor update; exits and
    presses re-synchronise from what is under the mouse; a release does so at once and again
    35 ms later, after the click's own layout changes. Message thread only. */
class CursorReassertListener : public juce::MouseListener
{
public:
    static constexpr int releaseFollowUpMs = 35;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
