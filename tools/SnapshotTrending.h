#pragma once

#include "devservice/DevService.h"
#include "ui/editor/PluginEditor.h"

#include <functional>
#include <vector>

/** The trending panel's states for the snapshot tool: the carousel with 1, 2, 3 and 6 cards,
    each category, loading, offline from the cache and a category without picks. The feed comes
    from the tool's local service, scripted per state and fetched again by the window's own
    trending feed; the loading and offline states show a second panel over the first, fed by a
    feed that was never loaded or cannot reach the service. */
namespace SnapshotTrending
{
    using Prepare = std::function<void (TonehavenAudioProcessorEditor&, const juce::String& chatId)>;

    struct NamedState
    {
        juce::String name;   // "cards-1", "techniques", ...
        Prepare prepare;
    };

    std::vector<NamedState> makeStates (DevService& service);

    /** The picture name of a state in a theme: "trending-<state>-<light|dark>". */
    juce::String pictureName (const juce::String& state, bool dark);
    /** True for a picture name made by pictureName. */
    bool isPictureName (const juce::String& name);
}
