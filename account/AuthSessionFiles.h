#pragma once

#include <juce_core/juce_core.h>

/** The saved session: the tokens in the token store ("access_token", "refresh_token") and the
    user's details in the metadata file "auth.json" (e-mail, display name, avatar address, user
    id; never tokens). Stateless; any thread. Callers serialise writers with the session's locks. */
namespace AuthSessionFiles
{
    inline constexpr const char* accessTokenName = "access_token";
    inline constexpr const char* refreshTokenName = "refresh_token";

    struct Profile
    {
        juce::String email, displayName, avatarUrl, userId;
    };

    struct Loaded
    {
        juce::String accessToken, refreshToken;
        bool accessUnreadable = false, refreshUnreadable = false;
        Profile profile;
    };

    /** Reads both tokens and the metadata. Tokens that older versions kept in the metadata file
        move into the token store; the file is rewritten without them once they are stored. A
        metadata file that is not a JSON object is set aside. */
    Loaded load (juce::int64 nowMs);

    /** Writes the refresh token, then the access token; an empty value deletes the entry. */
    void saveTokens (const juce::String& accessToken, const juce::String& refreshToken);

    /** Replaces the metadata file: the four keys, one per line, CR LF line ends, mode 0600. */
    bool saveMetadata (const Profile& profile);

    /** Deletes both tokens and the metadata file. */
    void clear();

    /** The metadata file's text. */
    juce::String metadataText (const Profile& profile);
}
