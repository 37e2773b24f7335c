#pragma once
#include <juce_core/juce_core.h>
namespace ChatPrompts
{
    /** The rules appended to the audio memory turn: how the model answers follow-up questions
        about a mix it can no longer hear. */
    const juce::String& audioFollowUpRules();
}
