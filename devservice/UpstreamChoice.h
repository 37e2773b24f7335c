#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Which model server the local service forwards chat to, put together from the places that
    can name one (command line, environment, saved settings), and checked before the service
    starts: the address must be http(s), a key file must be private to its owner, and a key
    travels only over https or to this computer.

    Threading: functions of their arguments (and the key file); any thread. */
class UpstreamChoice
{
public:
    /** One place the settings come from, e.g. "--upstream" or "OPENAI_BASE_URL". Empty fields
        leave that field to the next place. */
    struct Source
    {
        juce::String name;
        juce::String url, model, key, keyFile;
        juce::String keyName;   // where the key itself comes from, when that is named differently
    };

    juce::String url, model;
    juce::String key;        // the key itself once read; never printed
    juce::String keyFile;    // where the key was read from, when it came from a file
    juce::String urlFrom, keyFrom, modelFrom;   // source names, for the start-up message

    /** Each field from the first source that has it (sources listed highest first). A key and a
        key file count as one field. */
    static UpstreamChoice combine (const std::vector<Source>& sources);

    bool hasUpstream() const noexcept { return url.isNotEmpty(); }

    /** Reads the key file and checks address and key. Empty when the service may start, else
        the reason it must not. */
    juce::String check();

    /** True for "http://host..." or "https://host..." (any case). */
    static bool isHttpAddress (const juce::String& address);

    /** The key in file, or the reason it cannot be used: missing, empty, or readable by other
        users (which would make it everybody's key). */
    static juce::String readKeyFile (const juce::File& file, juce::String& key);
};
