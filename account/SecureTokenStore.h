#pragma once

#include <juce_core/juce_core.h>

/** The sign-in tokens on disk: one small enciphered file per named secret in the secrets folder,
    shared by every instance of the plug-in on the machine, also in other processes.

    A file is "THS2", two nonce words and the payload (the first 8 bytes of the text's SHA-256
    followed by the text), enciphered with Blowfish in counter mode under a key made at run time
    from the machine's identifier, the user's logon name and the application identifier; so only
    the same user on the same machine can read it. Files of two older layouts are still read:
    "THS1" (no digest) and the legacy layout (the text XOR-ed with a fixed key).

    Writes are atomic (a private 0600 staging file, flushed and renamed over the old file); reads
    retry briefly while another process is between writing and renaming. No locks and no state:
    every function may be called from any thread. */
namespace SecureTokenStore
{
    enum class Status
    {
        found,
        missing,     ///< no file
        unreadable   ///< the file could not be read, is empty, or failed its check
    };

    struct Lookup
    {
        juce::String text;
        Status status = Status::missing;
    };

    /** Writes value under name; an empty value deletes the secret. False for an empty or unsafe
        name, or when four attempts to write the file failed (the old file is then untouched). */
    bool setSecret (const juce::String& name, const juce::String& value);

    /** Removes the secret's file and its staging files, and the keychain item of that name. True
        when the keychain removal succeeded or found nothing to remove. */
    bool deleteSecret (const juce::String& name);

    Lookup getSecretStatus (const juce::String& name);

    /** The text when found, else empty. */
    juce::String getSecret (const juce::String& name);

    /** At least 16 characters, each printable ASCII from 33 to 126. */
    bool looksLikeToken (const juce::String& text);

    /** A name that stays inside the secrets folder: not empty, no path separators or leading dot. */
    bool isValidName (const juce::String& name);

    /** The file of a secret. */
    juce::File fileFor (const juce::String& name);

    /** Tests read the machine identifier from another file; an empty file restores /etc/machine-id. */
    void setMachineIdFileForTesting (const juce::File& file);
}
