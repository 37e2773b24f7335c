#include "account/ActivationOverlay.h"

ActivationOverlay::ActivationOverlay (LicenseManager& s, TonehavenAudioProcessorEditor& ed) : session (s), editor (ed)
{
    setName ("ActivationOverlay");
    setVisible (false);
    session.addListener (this);
}

ActivationOverlay::~ActivationOverlay()
{
    session.removeListener (this);
}

void ActivationOverlay::authStateChanged (LicenseManager::AuthState)
{
    juce::ignoreUnused (editor);
}
