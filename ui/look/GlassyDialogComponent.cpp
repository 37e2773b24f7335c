/*
 * Builds a modal confirmation dialog. showDialog creates it at the parent's full size, fades it
 * in, and wraps the caller's callback so that reporting a choice also fades the dialog out. Clicks
 * on either button or outside the card go through report, which lets only the first one through
 * and disables both buttons. The card's height is fixed at construction from the wrapped message's
 * height, while paint and resized derive all other geometry from getCardBounds. After the
 * fade-out, the dialog removes itself from its parent and deletes itself.
 */
#include "ui/look/GlassyDialogComponent.h"

#include "ui/look/Theme.h"
#include "ui/look/Typography.h"
#include "ui/render/CursorSync.h"

#include <cmath>

namespace
{
    // The 379-pixel text column leaves a 24-pixel margin on each side of the 427-pixel card.
    constexpr int cardWidth = 427;
    constexpr int textWidth = 379;

    juce::TextLayout layoutBody (const juce::String& message, float width)
    {
        juce::AttributedString text;
        text.setLineSpacing (4.0f);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (message, getInterFont (14.0f, 400), ZozereDidadi::textSecondary);
        juce::TextLayout layout;
        layout.createLayout (text, width);
        return layout;
    }

    int labelWidth (const juce::String& text)
    {
        return (int) std::ceil (getInterFont (15.0f, 400).getStringWidthFloat (text));
    }
}

GlassyDialogComponent* GlassyDialogComponent::showDialog (juce::Component& parent, const juce::String& title,
                                                          const juce::String& message, const juce::String& confirmText,
                                                          const juce::String& cancelText, Callback callback)
{
    // The wrapper fades out the dialog that reported, not whichever dialog is on top, and holds
    // it weakly: a closed window leaves it nothing to do.
    auto self = std::make_shared<juce::Component::SafePointer<GlassyDialogComponent>>();
    // self is filled only after the dialog exists, so the lambda captures the shared holder rather
    // than the pointer itself.
    auto wrapped = [callback, self] (bool confirmed)
    {
        if (callback)
            callback (confirmed);
        if (auto* shown = self->getComponent())
            shown->dismissWithFade();
    };

    // Created with new. The completion of dismissWithFade deletes it; the parent only holds it as
    // a child.
    auto* dialog = new GlassyDialogComponent (title, message, confirmText, cancelText, wrapped);
    *self = dialog;
    dialog->setBounds (parent.getLocalBounds());
    // Starts fully transparent so that the 180 ms fade below brings it to full alpha.
    dialog->setAlpha (0.0f);
    dialog->setMouseCursor (juce::MouseCursor::NormalCursor);
    parent.addAndMakeVisible (dialog);
    dialog->toFront (true);
    fade::start (*dialog, dialog->fadeTimer, 1.0f, 180);
    return dialog;
}

GlassyDialogComponent::GlassyDialogComponent (const juce::String& t, const juce::String& m, const juce::String& confirmText,
                                              const juce::String& cancelText, Callback cb)
    : title (t), message (m), hasCancel (cancelText.isNotEmpty()), callback (std::move (cb))
{
    setWantsKeyboardFocus (true);
    confirmButton.setButtonText (confirmText);
    // A two-button dialog gets a red confirm button, and a single-button dialog gets the theme's
    // primary colour.
    confirmButton.fill = hasCancel ? juce::Colour (0xffdc2626) : ZozereDidadi::primary;
    confirmButton.text = ZozereDidadi::textOnPrimary;
    confirmButton.addListener (this);
    addAndMakeVisible (confirmButton);

    if (hasCancel)
    {
        cancelButton.setButtonText (cancelText);
        cancelButton.fill = ZozereDidadi::sidebarBackground.withAlpha (0.8f);
        cancelButton.text = ZozereDidadi::textPrimary;
        cancelButton.addListener (this);
        addAndMakeVisible (cancelButton);
    }

    const int t2 = (int) std::ceil (layoutBody (message, (float) textWidth).getHeight());
    // Short texts get a fixed 150-pixel card. Longer ones get the text height plus 126 for the
    // title, margins and buttons, capped at 500. For example, a 100-pixel text gives 226, and the
    // two upper branches meet at 500 when the text reaches 374.
    cardHeight = t2 < 24 ? 150 : t2 < 374 ? t2 + 126 : 500;
}

GlassyDialogComponent::~GlassyDialogComponent()
{
    // Dropping the animator first stops its timer before the component it fades goes away.
    fadeTimer.reset();
}

juce::Rectangle<int> GlassyDialogComponent::getCardBounds() const
{
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void GlassyDialogComponent::resized()
{
    const auto card = getCardBounds();
    // The confirm label's width is held between 43 and 347 pixels. The button adds 32 pixels of
    // padding, sits 24 pixels from the card's right edge, and leaves 20 pixels below it.
    const int w = juce::jlimit (43, 347, labelWidth (confirmButton.getButtonText()) < 44 ? 43 : labelWidth (confirmButton.getButtonText()));
    auto confirm = juce::Rectangle<int> (card.getRight() - 24 - (w + 32), card.getBottom() - 52, w + 32, 32);
    confirmButton.setBounds (confirm);
    if (hasCancel)
    {
        const int lw = labelWidth (cancelButton.getButtonText());
        // Short cancel labels get a fixed 75-pixel button. The cap of 337 − w keeps both buttons,
        // plus their 10-pixel gap, within the 379-pixel text column; for example, w = 100 leaves
        // the cancel button at most 237.
        const int cw = juce::jmin (lw < 44 ? 75 : lw + 32, 337 - w);
        cancelButton.setBounds (confirm.getX() - 10 - cw, confirm.getY(), cw, 32);
    }
}

void GlassyDialogComponent::paint (juce::Graphics& g)
{
    const bool dark = ZozereDidadi::isDark();
    // Dims the whole editor; the card is painted on top of this layer.
    g.fillAll (dark ? juce::Colour (0xcc0b1220) : juce::Colours::black.withAlpha (0.5f));

    const auto card = getCardBounds().toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (card, 12.0f);
    juce::DropShadow (juce::Colour (0x08000000), 32, { 0, 4 }).drawForPath (g, shape);
    g.setColour (dark ? juce::Colour (0xff151d2e) : juce::Colours::white);
    g.fillPath (shape);
    g.setColour (dark ? juce::Colour (0xff1e2a3e) : juce::Colours::black.withAlpha (0.1f));
    g.drawRoundedRectangle (card.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (ZozereDidadi::textPrimary);
    g.setFont (getInterFont (16.0f, 500));
    g.drawText (title, juce::Rectangle<float> (card.getX() + 24, card.getY() + 22, (float) textWidth, 22),
                juce::Justification::centredLeft, true);

    // Uses the same width as the constructor, so the text matches the height the card was sized
    // for.
    layoutBody (message, (float) textWidth)
        .draw (g, { card.getX() + 24, card.getY() + 52, (float) textWidth, (float) cardHeight - 126 });
}

void GlassyDialogComponent::mouseDown (const juce::MouseEvent& e)
{
    // A click inside the card but off the buttons does nothing; a click outside the card counts as
    // cancel.
    if (! getCardBounds().contains (e.getPosition()))
        report (false);
}

void GlassyDialogComponent::buttonClicked (juce::Button* b)
{
    // Any button other than confirm, that is the cancel button, reports false.
    report (b == &confirmButton);
}

void GlassyDialogComponent::report (bool confirmed)
{
    // Blocks a second report, such as a click outside during the fade-out, which would call back
    // and start the fade a second time.
    if (reported)
        return;
    reported = true;
    confirmButton.setEnabled (false);
    // Disabling the cancel button does no harm in the single-button case, where it is never shown.
    cancelButton.setEnabled (false);
    if (callback)
        callback (confirmed);
}

void GlassyDialogComponent::dismissWithFade()
{
    juce::Component::SafePointer<GlassyDialogComponent> self (this);
    // Replaces the fade-in if it is still running, so the fade-out starts from the current alpha.
    fade::start (*this, fadeTimer, 0.0f, 150, [self]
    {
        if (self != nullptr)
            if (auto* parent = self->getParentComponent())
            {
                parent->removeChildComponent (self.getComponent());
                delete self.getComponent();
                // The window under a resting mouse changed from the dialog to what was behind it.
                resyncMainMouseCursorAfterStationaryLayoutChange();
            }
    });
}

void GlassyDialogComponent::GlassyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressing darkens the fill by 0.1 and hovering brightens it by 0.05. The outline is the
    // chosen colour darkened by 0.2.
    auto colour = down ? fill.darker (0.1f) : highlighted ? fill.brighter (0.05f) : fill;
    auto bounds = getLocalBounds().toFloat();
    g.setColour (colour);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colour.darker (0.2f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (text);
    g.setFont (getInterFont (15.0f, 400));
    g.drawText (getButtonText(), bounds, juce::Justification::centred, true);
}
