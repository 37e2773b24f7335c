#pragma once

#include "ui/look/Fade.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The window's modal confirmation: a dimmed layer over the whole editor with a centred card
    holding a title, a text and one or two buttons. The choice is reported once, then the dialog
    fades out and removes itself.

    Threading: message thread only. Callbacks hold the parent weakly, so closing the window while
    a dialog fades leaves nothing behind and calls nothing. */
class GlassyDialogComponent final : public juce::Component,
                                    private juce::Button::Listener
{
public:
    using Callback = std::function<void (bool confirmed)>;

    /** Shows a dialog over parent. An empty cancelText gives a single-button dialog. The callback
        gets true for the confirm button, false for cancel or a click outside the card. */
    static GlassyDialogComponent* showDialog (juce::Component& parent, const juce::String& title, const juce::String& message,
                                              const juce::String& confirmText, const juce::String& cancelText, Callback callback);

    GlassyDialogComponent (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                           const juce::String& cancelText, Callback callback);
    ~GlassyDialogComponent() override;

    juce::Rectangle<int> getCardBounds() const;
    const juce::String& getTitleText() const noexcept   { return title; }
    const juce::String& getMessageText() const noexcept { return message; }
    juce::Button& getConfirmButton() noexcept { return confirmButton; }
    juce::Button* getCancelButton() noexcept  { return hasCancel ? &cancelButton : nullptr; }

    /** Fades out, then removes and deletes itself if it and the parent still exist. */
    void dismissWithFade();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    class GlassyButton final : public juce::Button
    {
    public:
        GlassyButton() : juce::Button ({}) {}
        juce::Colour fill, text;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    void buttonClicked (juce::Button* b) override;
    void report (bool confirmed);

    juce::String title, message;
    GlassyButton confirmButton, cancelButton;
    bool hasCancel = false, reported = false;
    Callback callback;
    int cardHeight = 180;
    std::unique_ptr<fade::Animator> fadeTimer;
};
