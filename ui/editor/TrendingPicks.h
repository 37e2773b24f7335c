#pragma once

#include "trending/TrendingManager.h"
#include "ui/look/Fade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TrendingView;

/** The "Top Trending" picks in the chat panel's place: the feed, its view (a hidden child of the
    window until chosen), its fade-in, and the feed version the user dismissed (kept in a small
    preferences file, so the picks stay away until the feed brings a new version).

    Threading: message thread only. */
class TrendingPicks final
{
public:
    struct Hooks
    {
        /** The feed brought a new version (already shown in the version and the dismiss control). */
        std::function<void()> newPicks;
        /** The view's dismiss control was pressed. */
        std::function<void()> dismiss;
        std::function<void (TrendingManager::Category)> categoryChanged;
    };

    /** Adds the (hidden) view to window, which must outlive the panel. */
    TrendingPicks (juce::Component& window, TrendingManager::Category category, Hooks hooks);
    ~TrendingPicks();

    /** The feed version shown; 0 until the feed has one. */
    int getVersion() const noexcept { return version; }
    /** The user dismissed the picks of the version shown. */
    bool isDismissed() const;
    /** Remembers the version shown as dismissed and hides the view; false without a version. */
    bool dismissCurrentVersion();
    /** Forgets any dismissal. */
    void restore();

    bool isVisible() const;
    /** Brings the view to the front, fading it in and playing its entry. */
    void fadeIn();
    /** Brings the view to the front at once, without a fade. */
    void showAtOnce();
    /** Stops a fade and hides the view. */
    void hide();

    TrendingView& getView() noexcept       { return *view; }
    TrendingManager& getManager() noexcept { return *manager; }

private:
    static int readDismissedVersion();
    static void writeDismissedVersion (int dismissed);

    Hooks hooks;
    std::unique_ptr<TrendingManager> manager;
    std::unique_ptr<TrendingView> view;
    std::unique_ptr<fade::Animator> entryFade;
    int version = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrendingPicks)
};
