#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The model server tonehaven-devservice was told to remember with --save-settings: its address,
    model and the path of its key file (never the key itself), kept in
    $XDG_CONFIG_HOME/tonehaven/upstream.json (~/.config/tonehaven/ without that variable).

    The file is written with mode 0600 through a temporary file and a rename, so an interrupted
    write leaves the previous settings whole. A file that cannot be understood is renamed to
    "upstream.json.damaged-<ms>" and never overwritten in place.

    Threading: plain functions of their arguments and the file; one caller at a time per file. */
class UpstreamSettingsFile
{
public:
    struct Saved
    {
        juce::String url;
        juce::String model;
        juce::String keyFile;
    };

    /** What reading found: the settings, or nothing (with a message when a damaged file was set
        aside, or could not be). */
    struct Loaded
    {
        std::optional<Saved> saved;
        juce::String message;
    };

    explicit UpstreamSettingsFile (juce::File location);

    /** The location from the environment: $XDG_CONFIG_HOME when it is an absolute path, else
        ~/.config, then tonehaven/upstream.json. */
    static juce::File defaultLocation();

    const juce::File& getFile() const noexcept { return file; }

    Loaded load (juce::int64 nowMs) const;

    /** False, with the reason and the old file untouched, when it could not be written. */
    bool save (const Saved& settings, juce::String& error) const;

private:
    juce::File file;
};
