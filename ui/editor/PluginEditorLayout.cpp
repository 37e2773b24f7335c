/*
 * Lays out, paints and re-themes the editor window. Both resized and toggleMinimizeState go
 * through layoutChildren. It asks EditorLayout::compute for a frame of rectangles at the current
 * UI scale and hands them to the header, sidebar, chat panel and input-bar components, then lets
 * setMinimisedVisibility hide the full-size parts while minimised. paint draws the background once
 * into a cached image sized in physical pixels and reuses it until the size or scale changes or
 * backgroundCacheValid is cleared, which the minimise and theme toggles both do. toggleTheme flips
 * the global theme, records it in the processor, reapplies colours and icons through
 * applyThemeToChildren and repaints every descendant.
 */
#include "ui/editor/PluginEditor.h"

#include "account/ActivationOverlay.h"
#include "trending/TrendingView.h"
#include "ui/input/ChatInputEditor.h"
#include "ui/editor/ChatItemComponent.h"
#include "ui/look/CustomTooltipWindow.h"
#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconButton.h"
#include "ui/input/InputBarController.h"
#include "ui/editor/NewChatButtonWithBackground.h"
#include "ui/chat/OptimizedChatView.h"
#include "ui/render/OptimizedPaintManager.h"
#include "ui/look/SVGImageComponent.h"
#include "ui/input/SendButtonComponent.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/editor/VuveraLookAndFeel.h"
#include "ui/attach/DropOverlay.h"
#include "ui/attach/ImagePreviewOverlay.h"
#include "ui/listen/ListenController.h"
#include "update/UpdateRequiredOverlay.h"

void TonehavenAudioProcessorEditor::resized()
{
    layoutChildren();
}

void TonehavenAudioProcessorEditor::layoutChildren()
{
    // Returns early while messageInput is still null, so a resize that comes before the child
    // components exist touches none of them.
    if (messageInput == nullptr)
        return;

    const float s = getUIScale();
    // Every rectangle set below comes from this one frame, computed from the scale, the current
    // window size and the minimised flag.
    const auto f = EditorLayout::compute (s, getWidth(), getHeight(), isMinimised);

    logoImage->setBounds (f.logo);
    wordmarkImage->setBounds (f.wordmark);
    themeToggleButton->setBounds (f.themeToggle);
    sizeToggleButton->setBounds (f.sizeToggle);
    minimiseButton->setBounds (f.minimiseButton);

    // While minimised only the header items above are placed; the other children keep their old
    // bounds and are hidden by setMinimisedVisibility.
    if (! isMinimised)
    {
        layoutSidebar (f);

        chatView->setBounds (f.chatPanel);
        chatView->setScale (s);
        // The trending view may not exist yet; when it does it shares the chat panel's rectangle,
        // so visibility alone decides which of the two shows.
        if (trendingView != nullptr)
            trendingView->setBounds (f.chatPanel);

        inputBar.setBounds (f.inputBar);
        attachButton->setBounds (f.attachButton);

        // The field's line mode sets its height and y; a new width may change the look.
        listenButton->setBounds (f.listenButton);
        messageInput->setBounds (messageInput->getBounds().withX (f.messageInputX).withWidth (f.messageInputWidth));
        inputController->repositionInputForLineMode();
        inputController->updateInputLineMode();

        sendButton->setBounds (f.sendButton);
        chipsArea.setBounds (f.chipsArea);
        // Upload chips and the listen chip are placed only after chipsArea has its new bounds.
        attachments->layoutUploadChips();
        listen->placeChip (f.chipsArea);
        // A hidden drop overlay is left at its old bounds.
        if (dropOverlay->isVisible())
            dropOverlay->setBounds (f.chatPanel);
    }

    // Runs in both branches, so every layout pass also reapplies which parts show for the current
    // minimised state.
    setMinimisedVisibility();

    if (imagePreview != nullptr && imagePreview->isVisible())
        imagePreview->setBounds (getLocalBounds());

    // Either overlay may be null. Both cover the whole window and are raised on each pass, so
    // children placed above cannot cover them; toFront(false) does not take keyboard focus.
    for (auto* overlay : { static_cast<juce::Component*> (activationOverlay.get()), static_cast<juce::Component*> (updateOverlay.get()) })
        if (overlay != nullptr)
        {
            overlay->setBounds (getLocalBounds());
            overlay->toFront (false);
        }
}

void TonehavenAudioProcessorEditor::layoutSidebar (const EditorLayout::Frame& f)
{
    const float s = getUIScale();
    newChatButton->setBounds (f.newChat);
    // The height is floored at one pixel, so a frame that scales a separator down to height 0
    // still shows a line.
    topSeparator->setBounds (f.topSeparator.withHeight (juce::jmax (1, f.topSeparator.getHeight())));
    bottomSeparator->setBounds (f.bottomSeparator.withHeight (juce::jmax (1, f.bottomSeparator.getHeight())));
    conversationsLabel.setFont (getInterFont (14.0f * s, 400));
    conversationsLabel.setBounds (f.conversationsLabel);
    clearAllLabel.setFont (getInterFont (11.0f * s, 400));
    clearAllLabel.setBounds (f.clearAllLabel);
    sidebarViewport.setBounds (f.sidebarList);

    profileArea.setBounds (f.profileArea);
    avatarImage->setBounds (f.avatar);
    // The name font never drops below 12; at a scale of 0.5, 16 × 0.5 = 8 is raised to 12.
    nameLabel.setFont (getInterFont (juce::jmax (16.0f * s, 12.0f), 500));
    nameLabel.setBounds (f.nameLabel);
    signOutButton->setBounds (f.signOutButton);
}

void TonehavenAudioProcessorEditor::setMinimisedVisibility()
{
    // Sidebar and input-bar parts show only when not minimised; the header buttons are not in this
    // list and stay visible.
    const bool full = ! isMinimised;
    for (auto* c : { static_cast<juce::Component*> (newChatButton.get()), static_cast<juce::Component*> (topSeparator.get()),
                     static_cast<juce::Component*> (bottomSeparator.get()), static_cast<juce::Component*> (&conversationsLabel),
                     static_cast<juce::Component*> (&clearAllLabel), static_cast<juce::Component*> (&sidebarViewport),
                     static_cast<juce::Component*> (&profileArea), static_cast<juce::Component*> (&inputBar),
                     static_cast<juce::Component*> (sendButton.get()), static_cast<juce::Component*> (&chipsArea) })
        c->setVisible (full);

    // The chat view also needs the chat panel to be active. The trending view is only ever hidden
    // here; toggleMinimizeState brings it back on restore.
    chatView->setVisible (full && chatPanelActive);
    if (trendingView != nullptr && ! full)
        trendingView->setVisible (false);
}

//==============================================================================
void TonehavenAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (paintManager->hasDirtyRegions())
        paintManager->paintOptimized (g, *this);

    // Density is the display's physical pixel scale, at least 1. An 800×600 window at density 2
    // gives a 1600×1200 cache, so the background stays sharp on high-DPI screens.
    const float density = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt ((float) getWidth() * density), h = juce::roundToInt ((float) getHeight() * density);
    // The cache is rebuilt when it was invalidated, when its pixel size no longer matches, or when
    // the UI scale changed since it was drawn.
    if (! backgroundCacheValid || backgroundCache.getWidth() != w || backgroundCache.getHeight() != h
        || backgroundCacheScale != getUIScale())
    {
        // Each side is floored at 1 so a zero-sized window still yields a valid image; the new
        // image starts cleared.
        backgroundCache = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics cacheGraphics (backgroundCache);
        // Scaling the cache's context by density lets renderBackground draw in logical
        // coordinates.
        cacheGraphics.addTransform (juce::AffineTransform::scale (density));
        renderBackground (cacheGraphics);
        backgroundCacheValid = true;
        backgroundCacheScale = getUIScale();
    }
    // The high-resolution image is drawn back into the logical bounds, shrinking it by the density
    // factor.
    g.drawImage (backgroundCache, getLocalBounds().toFloat());
}

void TonehavenAudioProcessorEditor::renderBackground (juce::Graphics& g)
{
    const float s = getUIScale();
    g.fillAll (ZozereDidadi::background);

    juce::Path sidebar;
    // Only the right-hand corners are rounded, so the sidebar sits flush against the window's left
    // edge.
    sidebar.addRoundedRectangle (0.0f, 0.0f, 343.0f * s, (float) getHeight(), 40.0f * s, 40.0f * s, false, true, false, true);
    juce::DropShadow (juce::Colour (0x15000000), (int) juce::jmax (16.0f * s, 8.0f), { 0, (int) (4 * s) }).drawForPath (g, sidebar);
    g.setColour (ZozereDidadi::sidebarBackground);
    g.fillPath (sidebar);

    // A minimised window shows only the sidebar shape, without the chat and input panels.
    if (isMinimised)
        return;

    auto panel = [&] (juce::Rectangle<float> r, float shadowRadius, float offset, juce::Colour fill)
    {
        juce::Path p;
        p.addRoundedRectangle (r, 30.0f * s);
        juce::DropShadow (juce::Colour (0x08000000), (int) shadowRadius, { 0, (int) offset }).drawForPath (g, p);
        g.setColour (fill);
        g.fillPath (p);
    };

    // These are fixed design coordinates multiplied by s, not read from the EditorLayout frame; at
    // s = 1 the chat panel spans x 431 to 1645.
    const juce::Rectangle<float> chat (431 * s, 54 * s, 1214 * s, 826 * s);
    const juce::Rectangle<float> bar (431 * s, 971 * s, 1214 * s, 106 * s);
    panel (chat, juce::jmax (24 * s, 12.0f), 10 * s, ZozereDidadi::chatPanelBackground);
    panel (bar, juce::jmax (16 * s, 8.0f), 4 * s, ZozereDidadi::inputBarBackground);

    // ScopedSaveState restores the clip after the chat artwork, so the input-bar artwork below is
    // not clipped to the chat panel's rounded shape.
    if (chatBackground != nullptr)
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (chat, 30.0f * s);
        g.reduceClipRegion (clip);
        IconCache::drawArtwork (g, *chatBackground, chat, juce::RectanglePlacement::stretchToFit);
    }
    // The input-bar artwork gets 0.35 as its last argument in the dark theme and 1.0 otherwise.
    if (inputBarBackground != nullptr)
        IconCache::drawArtwork (g, *inputBarBackground, bar, juce::RectanglePlacement::stretchToFit,
                                ZozereDidadi::isDark() ? 0.35f : 1.0f);
}

//==============================================================================
void TonehavenAudioProcessorEditor::toggleMinimizeState()
{
    // The shrunk flag and the trending view's visibility are saved when minimising so that
    // restoring can bring both back.
    if (! isMinimised)
    {
        shrunkBeforeMinimise = isShrunk;
        trendingVisibleBeforeMinimise = trendingView != nullptr && trendingView->isVisible();
        isMinimised = true;
        const auto size = EditorLayout::windowSize (isShrunk, true);
        setSize (size.x, size.y);
    }
    else
    {
        isMinimised = false;
        // Restoring reapplies the shrunk state from before minimising, so the window returns to
        // the size it had then.
        isShrunk = shrunkBeforeMinimise;
        const auto size = EditorLayout::windowSize (isShrunk, false);
        setSize (size.x, size.y);
        layoutChildren();
        // Trending is shown again only if it was visible before and the chat panel is not active.
        // Its alpha is set to 1 so it appears fully opaque.
        if (trendingVisibleBeforeMinimise && ! chatPanelActive && trendingView != nullptr)
        {
            trendingView->setAlpha (1.0f);
            trendingView->setVisible (true);
            trendingView->toFront (false);
        }
    }
    // renderBackground draws differently when minimised, so the cached background must be redrawn
    // even where the pixel size would match.
    backgroundCacheValid = false;
    updateMinimiseButton();
    layoutChildren();
    refreshSidebarConversations();
    repaint();
}

void TonehavenAudioProcessorEditor::updateMinimiseButton()
{
    minimiseButton->setIcon (isMinimised ? "minimize_up.svg" : "minimize_right.svg");
    minimiseButton->setTooltip (isMinimised ? "Maximize" : "Minimize");
}

void TonehavenAudioProcessorEditor::toggleTheme()
{
    // The theme is global state in ZozereDidadi; the processor is told as well so it holds the
    // current choice.
    const bool dark = ! ZozereDidadi::isDark();
    ZozereDidadi::setTheme (dark ? ThemeType::Dark : ThemeType::Light);
    audioProcessor.setUIThemeIsDark (dark);
    refreshGlobalTypography();
    // Cached icon images are cleared before the children reapply their icons, so those icons are
    // rendered again for the new theme.
    iconCache.clearImageCache();
    applyThemeToChildren();
    dropOverlay->themeChanged();
    attachments->repaintChips();
    backgroundCacheValid = false;

    // Walks the whole component tree so each descendant gets its own repaint call.
    std::function<void (juce::Component&)> repaintAll = [&] (juce::Component& c)
    {
        c.repaint();
        for (auto* child : c.getChildren())
            repaintAll (*child);
    };
    repaintAll (*this);
}

void TonehavenAudioProcessorEditor::applyThemeToChildren()
{
    const bool dark = ZozereDidadi::isDark();
    // Header icons are plain white in the dark theme and use the theme's icon colours in the light
    // theme.
    const auto headerNormal = dark ? juce::Colours::white : ZozereDidadi::iconDefault;
    const auto headerHover = dark ? juce::Colours::white.withAlpha (0.8f) : ZozereDidadi::iconHover;

    themeToggleButton->setIcon (dark ? "light_switch.svg" : "dark_switch.svg");
    themeToggleButton->setTooltip (dark ? "Light mode" : "Dark mode");
    for (auto* b : { themeToggleButton.get(), sizeToggleButton.get(), minimiseButton.get() })
        b->updateColors (headerNormal, headerHover);
    wordmarkImage->setSVG (iconCache, "tone_haven.svg", dark ? juce::Colours::white : juce::Colours::transparentBlack);
    const auto attachColour = dark ? juce::Colours::white : juce::Colour (0xff374957);
    attachButton->updateColors (attachColour, attachColour);
    listenButton->setIconColour (attachColour);
    sendButton->updateColors (ZozereDidadi::textOnPrimary, ZozereDidadi::textOnPrimary.brighter (0.2f));
    topSeparator->setSVG (iconCache, "conversations_separator_top.svg", ZozereDidadi::sidebarSeparator);
    bottomSeparator->setSVG (iconCache, "conversations_separator_bottom.svg", ZozereDidadi::sidebarSeparator);

    lookAndFeel->refreshColours();
    conversationsLabel.setColour (juce::Label::textColourId, ZozereDidadi::textSecondary);
    clearAllLabel.setColour (juce::Label::textColourId, ZozereDidadi::textSecondary);
    nameLabel.setColour (juce::Label::textColourId, ZozereDidadi::textPrimary);
    messageInput->refreshColours();

    // Each sidebar row reloads its own icons for the new theme.
    for (auto* row : sidebarRows)
        row->reloadIconsForTheme();

    // The tooltip window may be null; when present it gets background, text and outline colours
    // for the current theme.
    if (tooltipWindow != nullptr)
        tooltipWindow->setColours (dark ? juce::Colour (0xff151d2e) : juce::Colours::white,
                                   dark ? juce::Colour (0xffe5e7eb) : juce::Colour (0xff0f172a),
                                   dark ? juce::Colour (0xff1e2a3e) : juce::Colour (0xffe2e8f0));
}
