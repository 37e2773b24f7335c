#include "update/UpdateRequiredOverlay.h"

UpdateRequiredOverlay::UpdateRequiredOverlay (TonehavenAudioProcessorEditor& ed) : editor (ed)
{
    setName ("UpdateRequiredOverlay");
    setVisible (false);
    juce::ignoreUnused (editor);
}
