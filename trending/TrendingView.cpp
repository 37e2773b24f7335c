#include "trending/TrendingView.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

TrendingView::TrendingView (TonehavenAudioProcessorEditor& ed, TrendingManager& m) : editor (ed), manager (m)
{
    setName ("TrendingView");
    manager.addListener (this);
}

TrendingView::~TrendingView()
{
    manager.removeListener (this);
}

void TrendingView::setDismissButtonVisible (bool visible)
{
    dismissVisible = visible;
    repaint();
}

void TrendingView::setCategory (TrendingManager::Category newCategory)
{
    if (category != newCategory)
    {
        category = newCategory;
        repaint();
    }
}

void TrendingView::refreshFromManager()
{
    repaint();
}

void TrendingView::trendingContentChanged()
{
    refreshFromManager();
    if (onShowRequest)
        onShowRequest();
}

void TrendingView::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (dark ? juce::Colour (0xff0f1724) : juce::Colours::white);
    g.fillRoundedRectangle (bounds, 30.0f * juce::jmax (w / 1214.0f, 0.5f));

    const float textWidth = w < 57.0f ? 0.0f : w - 56.0f;
    const float titleHeight = juce::jmin (h - 48.0f, 32.0f);
    const auto secondary = dark ? juce::Colour (0xffb6c0d2) : juce::Colour (0xff6b7280);
    g.setColour (dark ? juce::Colours::white : juce::Colour (0xff111827));
    g.setFont (getInterFont (20.0f, 700));
    g.drawText ("Top Trending", juce::Rectangle<float> (28.0f, 24.0f, textWidth, titleHeight), juce::Justification::centredLeft, true);

    const float subtitleY = 24.0f + titleHeight;
    g.setColour (secondary);
    g.setFont (getInterFont (13.0f, 400));
    g.drawText ("Featured picks", juce::Rectangle<float> (28.0f, subtitleY, textWidth, juce::jmin (h - subtitleY, 20.0f)),
                juce::Justification::centredLeft, true);

    const auto items = manager.getItems();
    int inCategory = 0;
    for (auto& item : items)
        inCategory += item.category == category ? 1 : 0;
    if (inCategory > 0)
        return;

    const auto text = items.empty() ? juce::String ("Loading top trending picks") + juce::String::fromUTF8 ("\xe2\x80\xa6")
                                    : "No trending " + juce::String (category == TrendingManager::Category::Tool ? "tools" : "techniques")
                                          + juce::String::fromUTF8 (" this week \xe2\x80\x94 check back soon.");
    g.setFont (getInterFont (14.0f, 400));
    g.drawText (text, bounds.withTop (subtitleY + 20.0f), juce::Justification::centred, true);
    juce::ignoreUnused (editor, dismissVisible);
}
