#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

/** The local service's version check and update package. Without an offered version every
    client is told it is up to date. With one, clients reporting an older version are told to
    update to it, and the package is built from the current build's bundle and app (with the
    offered version written into their version files) and signed with the development key, so
    the whole update runs on one machine. For tests it can serve a tampered copy instead: other
    bytes, whose digest the answer carries, under the original signature.

    Threading: prepare() before serving; the other members from any server thread. */
class UpdateOffer
{
public:
    struct Settings
    {
        juce::String offeredVersion;   // empty: no update on offer
        bool required = true;          // "update_required", else "update_recommended"
        juce::File artefactsDir;       // holds VST3/Tonehaven.vst3 and Standalone/Tonehaven
        juce::File signingKey;         // Ed25519 private key (PEM)
        bool tampered = false;
    };

    static constexpr const char* downloadsPath = "/downloads/";

    /** Builds and signs the package when a version is offered; false with the reason when that
        could not be done. */
    bool prepare (const Settings& settings, juce::String& error);

    /** The verdict for a client reporting clientVersion on platform os; origin is where the
        package can be fetched. */
    std::string verdict (const juce::String& clientVersion, const juce::String& os, const juce::String& origin) const;

    /** The package's bytes when name is its file name; false otherwise. */
    bool package (const juce::String& name, std::string& bytes) const;

    juce::String packageName() const;

private:
    mutable std::mutex lock;
    Settings settings;
    std::string packageBytes;
    juce::String sha256, signature;
};
