#pragma once

#include "account/LicenseManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TonehavenAudioProcessorEditor;

/** The sign-in overlay over the whole window. So far it stays hidden and only listens to the
    session; the sign-in overlay code gives it its cards. Message thread only. */
class ActivationOverlay final : public juce::Component,
                                private LicenseManager::Listener
{
public:
    ActivationOverlay (LicenseManager& session, TonehavenAudioProcessorEditor& editor);
    ~ActivationOverlay() override;

    /** Runs once after a sign-in completed while the overlay showed. */
    void setPostAuthCallback (std::function<void()> callback) { postAuthCallback = std::move (callback); }

private:
    void authStateChanged (LicenseManager::AuthState state) override;

    LicenseManager& session;
    TonehavenAudioProcessorEditor& editor;
    std::function<void()> postAuthCallback;
};
