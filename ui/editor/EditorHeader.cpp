/*
 * Builds the header's widgets as children of the window, colours them for the current theme, and
 * forwards each button click to the matching owner callback. layout copies bounds from a computed
 * Frame. applyTheme and showMinimised swap icons, tooltips and colours in place, so the
 * constructor's choices must stay in step with them.
 */
#include "ui/editor/EditorHeader.h"

#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconButton.h"
#include "ui/look/SVGImageComponent.h"
#include "ui/look/Theme.h"

namespace
{
    struct HeaderColours
    {
        juce::Colour normal, hover;
    };

    // A dark theme uses white, with white at 80 % alpha for hover; a light theme uses the
    // palette's icon colours.
    HeaderColours headerColours (bool dark)
    {
        return { dark ? juce::Colours::white : ZozereDidadi::iconDefault,
                 dark ? juce::Colours::white.withAlpha (0.8f) : ZozereDidadi::iconHover };
    }

    // A light theme passes transparent black to setSVG for the wordmark, while a dark theme
    // recolours it white.
    juce::Colour wordmarkColour (bool dark)
    {
        return dark ? juce::Colours::white : juce::Colours::transparentBlack;
    }
}

EditorHeader::EditorHeader (juce::Component& window, IconCache& iconCache, const juce::Image& logo)
    : icons (iconCache)
{
    const bool dark = ZozereDidadi::isDark();
    const auto colours = headerColours (dark);

    logoImage = std::make_unique<HiDPIImageComponent>();
    logoImage->setImage (logo);
    // With true, false the logo takes clicks itself but its children do not, which lets the owner
    // recognise it through isWebsiteLink.
    logoImage->setInterceptsMouseClicks (true, false);
    logoImage->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    window.addAndMakeVisible (*logoImage);

    wordmarkImage = std::make_unique<SVGImageComponent>();
    wordmarkImage->setSVG (icons, "tone_haven.svg", wordmarkColour (dark));
    wordmarkImage->setInterceptsMouseClicks (true, false);
    wordmarkImage->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    window.addAndMakeVisible (*wordmarkImage);

    minimiseButton = std::make_unique<IconButton> ("SizeToggle", icons, "minimize_right.svg", colours.normal, colours.hover);
    minimiseButton->setTooltip ("Minimize");
    sizeToggleButton = std::make_unique<IconButton> ("Expand", icons, "expand_button.svg", colours.normal, colours.hover);
    sizeToggleButton->setTooltip ("Resize");
    // The icon and tooltip name the mode a click switches to, so a dark theme shows the light
    // switch.
    themeToggleButton = std::make_unique<IconButton> ("DarkThemeToggle", icons, dark ? "light_switch.svg" : "dark_switch.svg",
                                                      colours.normal, colours.hover);
    themeToggleButton->setTooltip (dark ? "Light mode" : "Dark mode");
    for (auto* b : { minimiseButton.get(), sizeToggleButton.get(), themeToggleButton.get() })
    {
        b->addListener (this);
        window.addAndMakeVisible (b);
    }
}

EditorHeader::~EditorHeader() = default;

void EditorHeader::buttonClicked (juce::Button* button)
{
    // Only these three buttons register this listener, so any button that is neither the minimise
    // nor the size toggle is taken as the theme toggle. An unset callback makes the click do
    // nothing.
    const auto& callback = button == minimiseButton.get()   ? onMinimise
                         : button == sizeToggleButton.get() ? onSizeToggle
                                                            : onThemeToggle;
    if (callback)
        callback();
}

void EditorHeader::layout (const EditorLayout::Frame& f)
{
    logoImage->setBounds (f.logo);
    wordmarkImage->setBounds (f.wordmark);
    themeToggleButton->setBounds (f.themeToggle);
    sizeToggleButton->setBounds (f.sizeToggle);
    minimiseButton->setBounds (f.minimiseButton);
}

void EditorHeader::applyTheme()
{
    const bool dark = ZozereDidadi::isDark();
    const auto colours = headerColours (dark);
    // Mirrors the constructor: the icon and tooltip flip with the theme, and the wordmark is
    // reloaded in its new colour.
    themeToggleButton->setIcon (dark ? "light_switch.svg" : "dark_switch.svg");
    themeToggleButton->setTooltip (dark ? "Light mode" : "Dark mode");
    for (auto* b : { themeToggleButton.get(), sizeToggleButton.get(), minimiseButton.get() })
        b->updateColors (colours.normal, colours.hover);
    wordmarkImage->setSVG (icons, "tone_haven.svg", wordmarkColour (dark));
}

void EditorHeader::showMinimised (bool minimised)
{
    minimiseButton->setIcon (minimised ? "minimize_up.svg" : "minimize_right.svg");
    minimiseButton->setTooltip (minimised ? "Maximize" : "Minimize");
}

bool EditorHeader::isWebsiteLink (const juce::Component* c) const noexcept
{
    // A null component never counts as a link.
    return c != nullptr && (c == logoImage.get() || c == wordmarkImage.get());
}
