/*
 * Implements timed alpha fades. start replaces the caller's Animator, whose 60 Hz timer eases the
 * alpha from its value at construction toward the target and posts onDone once at the end.
 */
#include "ui/look/Fade.h"

namespace fade
{
    float easeInOutCubic (float t) noexcept
    {
        t = juce::jlimit (0.0f, 1.0f, t);
        if (t < 0.5f)
            return 4.0f * t * t * t;
        const float u = 2.0f - 2.0f * t;
        // Mirrors the first half, so the curve is symmetric: t = 0.25 gives 0.0625 and t = 0.75
        // gives 0.9375.
        return 1.0f - u * u * u / 2.0f;
    }

    Animator::Animator (juce::Component& c, float target, int duration, std::function<void()> done)
        : component (&c), startAlpha (c.getAlpha()), targetAlpha (target),
          startMs (juce::Time::getMillisecondCounterHiRes()), durationMs (juce::jmax (1, duration)),
          onDone (std::move (done))
    {
        startTimerHz (60);
    }

    Animator::~Animator()
    {
        stopTimer();
    }

    void Animator::timerCallback()
    {
        if (component == nullptr)
        {
            stopTimer();
            return;
        }

        // Progress is computed from elapsed time rather than from a count of ticks, so late timer
        // ticks do not stretch the fade.
        const auto t = (float) ((juce::Time::getMillisecondCounterHiRes() - startMs) / durationMs);
        if (t < 1.0f)
        {
            component->setAlpha (startAlpha + (targetAlpha - startAlpha) * easeInOutCubic (t));
            return;
        }

        component->setAlpha (targetAlpha);
        stopTimer();
        if (onDone)
            juce::MessageManager::callAsync (std::move (onDone));
    }

    void start (juce::Component& component, std::unique_ptr<Animator>& timerHolder, float targetAlpha,
                int durationMs, std::function<void()> onDone)
    {
        // Assigning destroys any previous animator, whose destructor stops its timer, so only the
        // new fade drives the alpha.
        timerHolder = std::make_unique<Animator> (component, targetAlpha, durationMs, std::move (onDone));
    }
}
