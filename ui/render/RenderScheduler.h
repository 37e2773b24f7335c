#pragma once

#include <juce_events/juce_events.h>

/** Runs window callbacks together once per frame. So far it only keeps its frame rate; the
    render scheduling code gives it its queue. Message thread only. */
class RenderScheduler
{
public:
    void setTargetFPS (int fps) noexcept { targetFps = juce::jlimit (1, 240, fps); }
    int getTargetFPS() const noexcept     { return targetFps; }

private:
    int targetFps = 60;
};
