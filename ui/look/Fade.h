#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Alpha fades driven by a 60 Hz timer on the message thread. The caller owns the animator in a
    slot (a std::unique_ptr) so that starting a new fade replaces the running one. */
namespace fade
{
    /** easeInOutCubic: 4t³ below one half, else 1 − (2 − 2t)³ / 2. */
    float easeInOutCubic (float t) noexcept;

    /** One running fade. It holds the component weakly and stops when the component is gone. */
    class Animator final : private juce::Timer
    {
    public:
        Animator (juce::Component& component, float targetAlpha, int durationMs, std::function<void()> onDone);
        ~Animator() override;

        bool isRunning() const noexcept { return isTimerRunning(); }
        void stop() { stopTimer(); }

    private:
        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> component;
        float startAlpha = 1.0f, targetAlpha = 1.0f;
        double startMs = 0.0;
        int durationMs = 1;
        std::function<void()> onDone;

        JUCE_DECLARE_NON_COPYABLE (Animator)
    };

    /** Replaces the animator in timerHolder by a fade of component from its current alpha to
        targetAlpha over durationMs (at least 1). At the end the alpha is exact and onDone, if any,
        is posted to the message thread (it must check for itself that its targets still exist). */
    void start (juce::Component& component, std::unique_ptr<Animator>& timerHolder, float targetAlpha,
                int durationMs, std::function<void()> onDone = {});
}
