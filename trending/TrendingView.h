#pragma once

#include "trending/TrendingManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TonehavenAudioProcessorEditor;

/** The "Top Trending" panel. So far it draws the panel with its title and the empty-state text;
    the trending view code gives it its cards, carousel and category switch. Message thread only. */
class TrendingView final : public juce::Component,
                           private TrendingManager::Listener
{
public:
    TrendingView (TonehavenAudioProcessorEditor& editor, TrendingManager& manager);
    ~TrendingView() override;

    void setDismissButtonVisible (bool visible);
    void setCategory (TrendingManager::Category newCategory);
    TrendingManager::Category getCategory() const noexcept { return category; }
    void refreshFromManager();
    void animateEntry() {}

    std::function<void()> onDismiss;
    std::function<void (TrendingManager::Category)> onCategoryChanged;
    /** Asks the editor to show the panel (new picks arrived). */
    std::function<void()> onShowRequest;

    void paint (juce::Graphics& g) override;

private:
    void trendingContentChanged() override;

    TonehavenAudioProcessorEditor& editor;
    TrendingManager& manager;
    TrendingManager::Category category = TrendingManager::Category::Tool;
    bool dismissVisible = false;
};
