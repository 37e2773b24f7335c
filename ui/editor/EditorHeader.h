#pragma once

#include "ui/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class HiDPIImageComponent;
class IconButton;
class IconCache;
class SVGImageComponent;

/** The window's top-left corner: the logo and wordmark (links to the website) and the minimise,
    resize and theme buttons. The widgets are children of the window; what the buttons do is the
    owner's callbacks.

    Threading: message thread only. */
class EditorHeader final : private juce::Button::Listener
{
public:
    /** Adds the widgets to window; it and icons must outlive the header. */
    EditorHeader (juce::Component& window, IconCache& icons, const juce::Image& logo);
    ~EditorHeader() override;

    std::function<void()> onMinimise, onSizeToggle, onThemeToggle;

    void layout (const EditorLayout::Frame& frame);
    void applyTheme();
    /** The minimise button turns into a maximise button while the window is minimised. */
    void showMinimised (bool minimised);
    bool isWebsiteLink (const juce::Component* c) const noexcept;

    IconButton& getMinimiseButton() noexcept   { return *minimiseButton; }
    IconButton& getSizeToggle() noexcept       { return *sizeToggleButton; }
    IconButton& getThemeToggle() noexcept      { return *themeToggleButton; }

private:
    void buttonClicked (juce::Button* button) override;

    IconCache& icons;
    std::unique_ptr<HiDPIImageComponent> logoImage;
    std::unique_ptr<SVGImageComponent> wordmarkImage;
    std::unique_ptr<IconButton> minimiseButton, sizeToggleButton, themeToggleButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHeader)
};
