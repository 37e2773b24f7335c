#pragma once

#include <juce_core/juce_core.h>

/** The plug-in's three data roots for one home directory, and the one-time work that readies them.

    The profile root is "<home>/.tonehaven"; the support and cache roots follow the XDG base
    directories ($XDG_DATA_HOME/Tonehaven and $XDG_CACHE_HOME/Tonehaven, by default under
    "<home>/.local/share" and "<home>/.cache"). A host running in an app container hands the
    plug-in a home inside it ("/Library/Containers/" in the path); when the user's real home is
    writable from there, the real home is used so that every host shares one set of data, and
    whatever was left inside the container is copied out once.

    PlatformPaths keeps one layout for the process; tests build their own from an Environment.
    Construction may probe the file system; afterwards the object is immutable and may be read
    from any thread. */
class DataLayout
{
public:
    /** What the layout is computed from. */
    struct Environment
    {
        /** The home directory the platform reports ($HOME). */
        juce::File home;
        /** The home directory recorded for the real user id in the user database; a default
            File when there is no entry. */
        juce::File userDatabaseHome;
        /** $XDG_DATA_HOME and $XDG_CACHE_HOME as set; empty or relative values are ignored. */
        juce::String dataHome, cacheHome;

        /** The running process's environment. */
        static Environment fromSystem();
    };

    /** Settles the effective home; may write and delete a probe file in the real home. */
    explicit DataLayout (Environment environment);

    const juce::File& effectiveHome() const noexcept { return home; }
    const juce::File& profileRoot() const noexcept   { return profile; }
    const juce::File& supportRoot() const noexcept   { return support; }
    const juce::File& cacheRoot() const noexcept     { return cache; }

    /** True when the platform's home lies inside an app container. */
    bool homeIsInContainer() const;

    /** Writes the layout marker and, when the data moved out of a container, copies the
        container's data over. Each step that fails is tried again the next time this runs;
        nothing is reported. */
    void initialise() const;

    /** The name of the probe file written into the real home's support root. */
    static constexpr const char* writeProbeName = ".tonehaven-write-probe";

private:
    juce::File supportRootFor (const juce::File& base) const;
    juce::File cacheRootFor (const juce::File& base) const;
    bool realHomeIsWritable (const juce::File& realHome) const;
    void migrateOutOfContainer() const;

    Environment env;
    juce::File home, profile, support, cache;
};
