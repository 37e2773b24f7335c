/*
 * Loads and stores the saved sign-in session. The two tokens go through SecureTokenStore under
 * fixed names, and the profile goes to a JSON metadata file under PlatformPaths. load() also moves
 * tokens that older versions left in that file into the store, then rewrites the file without
 * them.
 */
#include "account/AuthSessionFiles.h"

#include "account/SecureTokenStore.h"
#include "base/JsonFiles.h"
#include "base/JsonText.h"
#include "store/PlatformPaths.h"

namespace AuthSessionFiles
{
    Loaded load (juce::int64 nowMs)
    {
        Loaded loaded;
        auto access = SecureTokenStore::getSecretStatus (accessTokenName);
        auto refresh = SecureTokenStore::getSecretStatus (refreshTokenName);
        // Unreadable is kept apart from missing: only a missing entry is filled from the metadata
        // file below.
        loaded.accessUnreadable = access.status == SecureTokenStore::Status::unreadable;
        loaded.refreshUnreadable = refresh.status == SecureTokenStore::Status::unreadable;
        loaded.accessToken = access.text;
        loaded.refreshToken = refresh.text;

        const auto file = PlatformPaths::authMetadataFile();
        // Without a metadata file the result holds just the stored tokens and an empty profile.
        if (! file.existsAsFile())
            return loaded;
        auto meta = JsonFiles::parseOrSetAside (file, nowMs);
        // A file that is not a JSON object leaves the profile empty.
        if (meta.getDynamicObject() == nullptr || meta.isArray())
            return loaded;

        loaded.profile = { meta["email"].toString(), meta["display_name"].toString(),
                           meta["avatar_url"].toString(), meta["user_id"].toString() };

        // Older versions kept the tokens in this file.
        bool migrated = false, allStored = true;
        auto migrate = [&] (const char* name, SecureTokenStore::Lookup& lookup, juce::String& target)
        {
            const auto legacy = meta[name].toString();
            // A token is taken from the file only when the store has no entry for it and the
            // file's value is not empty.
            if (lookup.status != SecureTokenStore::Status::missing || legacy.isEmpty())
                return;
            target = legacy;
            migrated = true;
            // allStored stays true only if every migrated token was written. One failed write
            // keeps the file unchanged, so its copy is not lost.
            allStored = SecureTokenStore::setSecret (name, legacy) && allStored;
        };
        migrate (accessTokenName, access, loaded.accessToken);
        migrate (refreshTokenName, refresh, loaded.refreshToken);

        // Only once the store holds them may the tokens leave the file.
        if (migrated && allStored)
            saveMetadata (loaded.profile);
        return loaded;
    }

    void saveTokens (const juce::String& accessToken, const juce::String& refreshToken)
    {
        // setSecret is called for both tokens even when one write fails; the refresh token is
        // written first.
        SecureTokenStore::setSecret (refreshTokenName, refreshToken);
        SecureTokenStore::setSecret (accessTokenName, accessToken);
    }

    juce::String metadataText (const Profile& p)
    {
        juce::String text;
        text << "{\r\n"
             << "  \"email\": " << JsonText::quoted (p.email) << ",\r\n"
             << "  \"display_name\": " << JsonText::quoted (p.displayName) << ",\r\n"
             << "  \"avatar_url\": " << JsonText::quoted (p.avatarUrl) << ",\r\n"
             << "  \"user_id\": " << JsonText::quoted (p.userId) << "\r\n"
             << "}\r\n";
        return text;
    }

    bool saveMetadata (const Profile& profile)
    {
        const auto file = PlatformPaths::authMetadataFile();
        // The directory is created first; if that fails, no write is attempted and false is
        // returned.
        return PlatformPaths::ensureDirectory (file.getParentDirectory())
               && JsonFiles::replaceAtomically (file, metadataText (profile), 0600);
    }

    void clear()
    {
        // The three deletions run independently, and their results are not checked.
        SecureTokenStore::deleteSecret (accessTokenName);
        SecureTokenStore::deleteSecret (refreshTokenName);
        PlatformPaths::authMetadataFile().deleteFile();
    }
}
