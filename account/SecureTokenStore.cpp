/*
 * Stores named secrets as files in a private folder. Each file is enciphered with a Blowfish
 * keystream whose key is the SHA-256 of the machine id, the logon name and an application id.
 * Writes always produce the tagged format with a digest: a 4-byte tag, two random words, an 8-byte
 * SHA-256 prefix and the text, with everything after the header enciphered. Reads also accept an
 * older tagged format without the digest and an untagged XOR-masked format. Writes go through
 * uniquely named staging files that are renamed into place, and reads retry briefly while another
 * writer may be between its write and its rename.
 */
#include "account/SecureTokenStore.h"

#include "account/KeychainItems.h"
#include "base/Utf8Text.h"
#include "store/PlatformPaths.h"

#include "TokenStoreSettings.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* keychainService = "com.tonehaven.auth";
    // The header is the 4-byte tag followed by the two 32-bit words that seed the keystream, each
    // big-endian: 12 bytes in all.
    constexpr int headerBytes = 12;
    // Only the first 8 bytes of the SHA-256 digest are stored and compared.
    constexpr int digestPrefixBytes = 8;
    // A write is tried up to 4 times, 25 ms apart. A read is retried up to 3 more times, 20 ms
    // apart. Staging files younger than 5 s count as a write in progress.
    constexpr int writeAttempts = 4;
    constexpr int readRetries = 3;
    constexpr int freshStagingMs = 5000;

    // Missing means no file, or a path that is not a regular file. Unreadable means an I/O error
    // or an empty file. Corrupt means content that fails its format check.
    enum class ReadResult { found, missing, unreadable, corrupt };

    std::mutex machineIdLock;
    // When this is set, it replaces the system machine-id file as the source.
    juce::File machineIdOverride;

    /** The machine's identifier as systemd keeps it; stable across runs and unlike JUCE's device
        id it starts no other programs. */
    juce::String machineIdentifier()
    {
        juce::File source;
        {
            std::lock_guard<std::mutex> l (machineIdLock);
            source = machineIdOverride;
        }
        if (source == juce::File())
            source = juce::File ("/etc/machine-id").existsAsFile() ? juce::File ("/etc/machine-id")
                                                                   : juce::File ("/var/lib/dbus/machine-id");
        return Utf8Text::loadFile (source).trim();
    }

    juce::String logonName()
    {
        if (auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_name != nullptr)
            return juce::String::fromUTF8 (entry->pw_name);
        // Without a passwd entry, the numeric user id is used instead.
        return juce::String ((int) ::getuid());
    }

    /** SHA-256 of device id + logon name + application id; never stored. */
    juce::MemoryBlock machineKey()
    {
        // The key is recomputed on every use. A change in any of the three parts gives a different
        // key, so files written earlier no longer pass their checks.
        const auto material = machineIdentifier() + logonName() + TONEHAVEN_CFG_TOKEN_APP_ID;
        return juce::SHA256 (material.toUTF8()).getRawData();
    }

    juce::uint32 readBigEndian (const juce::uint8* p)
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
    }

    void writeBigEndian (juce::uint8* p, juce::uint32 v)
    {
        p[0] = (juce::uint8) (v >> 24);
        p[1] = (juce::uint8) (v >> 16);
        p[2] = (juce::uint8) (v >> 8);
        p[3] = (juce::uint8) v;
    }

    /** Blowfish as a keystream generator: block i enciphers (n1, n2 XOR i). The same call
        enciphers and deciphers. */
    void applyKeystream (juce::uint8* data, size_t size, juce::uint32 n1, juce::uint32 n2)
    {
        const auto key = machineKey();
        const juce::BlowFish cipher (key.getData(), (int) key.getSize());
        juce::uint8 block[8];
        // For example, a 20-byte payload uses blocks 0, 1 and 2, and only the first 4 bytes of
        // block 2 are applied.
        for (size_t offset = 0, i = 0; offset < size; offset += 8, ++i)
        {
            auto a = n1, b = n2 ^ (juce::uint32) i;
            cipher.encrypt (a, b);
            writeBigEndian (block, a);
            writeBigEndian (block + 4, b);
            for (size_t k = 0; k < 8 && offset + k < size; ++k)
                data[offset + k] ^= block[k];
        }
    }

    juce::MemoryBlock legacyKey()
    {
        juce::MemoryBlock key;
        // The key comes as hex text from a build setting.
        key.loadFromHexString (TONEHAVEN_CFG_TOKEN_LEGACY_KEY);
        return key;
    }

    juce::MemoryBlock digestPrefix (const void* data, size_t size)
    {
        auto digest = juce::SHA256 (data, size).getRawData();
        digest.setSize (digestPrefixBytes);
        return digest;
    }

    /** Random words from the kernel's cryptographic source. */
    bool randomWords (juce::uint32& a, juce::uint32& b)
    {
        juce::uint32 words[2] {};
        size_t got = 0;
        // Short reads continue, and only EINTR is retried. Any other failure makes the write give
        // up rather than use another source.
        while (got < sizeof (words))
        {
            const auto n = ::getrandom (reinterpret_cast<char*> (words) + got, sizeof (words) - got, 0);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            got += (size_t) n;
        }
        a = words[0];
        b = words[1];
        return true;
    }

    juce::Array<juce::File> stagingFiles (const juce::String& name)
    {
        juce::Array<juce::File> found;
        const auto dir = PlatformPaths::secretsDir();
        if (! dir.isDirectory())
            return found;
        // Staging files are named name.<uuid>.tmp. The name.* pattern together with the .tmp
        // suffix check finds them, and symlinks are not followed.
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, name + ".*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (entry.getFile().getFileName().endsWith (".tmp"))
                found.add (entry.getFile());
        return found;
    }

    bool hasFreshStagingFile (const juce::String& name)
    {
        const auto now = juce::Time::getCurrentTime();
        for (auto& f : stagingFiles (name))
            if ((now - f.getLastModificationTime()).inMilliseconds() < freshStagingMs)
                return true;
        return false;
    }

    juce::String textOf (const juce::uint8* data, size_t size)
    {
        return Utf8Text::fromBytes (data, size);
    }

    /** The whole content of one version of the file. Everything goes through one descriptor:
        a writer may rename a new file over the path at any moment, and comparing what was read
        with the size of whatever the path names by then would call a complete read short. */
    ReadResult loadWhole (const juce::File& file, juce::MemoryBlock& bytes)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::unreadable;

        struct stat info {};
        auto result = ReadResult::found;
        if (::fstat (fd, &info) != 0)
            result = ReadResult::unreadable;
        else if (! S_ISREG (info.st_mode))
            result = ReadResult::missing;

        juce::uint8 chunk[4096];
        while (result == ReadResult::found)
        {
            const auto n = ::read (fd, chunk, sizeof (chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                result = ReadResult::unreadable;
            else if (n == 0)
                break;
            else
                bytes.append (chunk, (size_t) n);
        }
        ::close (fd);
        return result;
    }

    ReadResult readOnce (const juce::String& name, juce::String& text)
    {
        text.clear();
        if (! SecureTokenStore::isValidName (name))
            return ReadResult::missing;

        juce::MemoryBlock bytes;
        if (const auto loaded = loadWhole (SecureTokenStore::fileFor (name), bytes); loaded != ReadResult::found)
            return loaded;
        // An empty file counts as unreadable, which readWithRetry tries again.
        if (bytes.getSize() == 0)
            return ReadResult::unreadable;

        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        // Both tags require a full header. Anything shorter or untagged is tried as the legacy
        // format.
        const bool v2 = size >= (size_t) headerBytes && std::memcmp (data, "THS2", 4) == 0;
        const bool v1 = size >= (size_t) headerBytes && std::memcmp (data, "THS1", 4) == 0;

        if (! v1 && ! v2)
        {
            const auto key = legacyKey();
            auto* k = static_cast<const juce::uint8*> (key.getData());
            // Legacy format: the whole file XORed with the repeating legacy key. Only the
            // printable-token check tells a good result from garbage.
            for (size_t i = 0; i < size; ++i)
                data[i] ^= k[i % key.getSize()];
            text = textOf (data, size);
            return SecureTokenStore::looksLikeToken (text) ? ReadResult::found : ReadResult::corrupt;
        }

        auto* payload = data + headerBytes;
        const auto payloadSize = size - (size_t) headerBytes;
        // Both tagged formats are deciphered in place using the two words from the header.
        applyKeystream (payload, payloadSize, readBigEndian (data + 4), readBigEndian (data + 8));

        // The older tagged format has no digest, so success rests on the token check alone.
        if (v1)
        {
            text = textOf (payload, payloadSize);
            return SecureTokenStore::looksLikeToken (text) ? ReadResult::found : ReadResult::corrupt;
        }

        // At least one text byte must follow the 8-byte prefix. For example, a 20-byte tagged file
        // has an 8-byte payload and is corrupt.
        if (payloadSize <= (size_t) digestPrefixBytes)
            return ReadResult::corrupt;
        const auto expected = digestPrefix (payload + digestPrefixBytes, payloadSize - (size_t) digestPrefixBytes);
        if (std::memcmp (expected.getData(), payload, (size_t) digestPrefixBytes) != 0)
            return ReadResult::corrupt;
        text = textOf (payload + digestPrefixBytes, payloadSize - (size_t) digestPrefixBytes);
        return text.isNotEmpty() ? ReadResult::found : ReadResult::corrupt;
    }

    ReadResult readWithRetry (const juce::String& name, juce::String& text)
    {
        // Only missing and unreadable are retried, and missing only while a fresh staging file
        // exists. Found and corrupt return at once. At most four reads are made, with about 60 ms
        // of waiting.
        auto result = readOnce (name, text);
        for (int retry = 0; retry < readRetries; ++retry)
        {
            if (result == ReadResult::missing)
            {
                // A writer in another process may be about to rename its staging file.
                if (! hasFreshStagingFile (name))
                    break;
            }
            else if (result != ReadResult::unreadable)
            {
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            result = readOnce (name, text);
        }
        return result;
    }

    bool writeAll (int fd, const juce::uint8* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns zero bytes counts as a failure.
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    /** One attempt: a private staging file, written whole, flushed, then renamed over target. */
    bool writeThroughStaging (const juce::File& target, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // A new uuid per attempt keeps concurrent writers, even in other processes, on separate
        // staging files. O_NOFOLLOW makes the open fail if that path is a symlink.
        const auto staging = target.getSiblingFile (name + "." + juce::Uuid().toDashedString() + ".tmp");
        const auto stagingPath = staging.getFullPathName();
        const int fd = ::open (stagingPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;

        // The umask may have taken bits away, never added any; set them exactly.
        bool ok = ::fchmod (fd, 0600) == 0
                  && writeAll (fd, static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize())
                  && ::fsync (fd) == 0;
        // close runs even after a failed write or sync, and a failing close also fails the
        // attempt.
        ok = (::close (fd) == 0) && ok;
        // rename replaces the target in one step, so readers see either the old file or the new
        // one whole.
        ok = ok && ::rename (stagingPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        if (! ok)
        {
            ::unlink (stagingPath.toRawUTF8());
            return false;
        }

        // The rename itself reaches the disk with the folder.
        if (const int dirFd = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0)
        {
            ::fsync (dirFd);
            ::close (dirFd);
        }
        return true;
    }

    bool ensureSecretsDir()
    {
        const auto dir = PlatformPaths::secretsDir();
        if (! PlatformPaths::ensureDirectory (dir))
            return false;
        // The folder holds only our secrets: nobody else may even list it.
        struct stat info {};
        // The folder must be a real directory, not a symlink, and owned by this user; otherwise
        // nothing is written. Looser permissions are then narrowed to 0700.
        if (::lstat (dir.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
            return false;
        if ((info.st_mode & 0777) != 0700)
            ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
        return true;
    }
}

namespace SecureTokenStore
{
    bool isValidName (const juce::String& name)
    {
        // The name must stay a single file inside the folder: not empty, no separators, no leading
        // dot, and only letters, digits, dot, underscore and dash.
        return name.isNotEmpty() && ! name.startsWithChar ('.') && ! name.containsAnyOf ("/\\")
               && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
    }

    juce::File fileFor (const juce::String& name)
    {
        return PlatformPaths::secretsDir().getChildFile (name);
    }

    bool looksLikeToken (const juce::String& text)
    {
        // The text must be at least 16 characters, each printable ASCII other than space. This
        // judges the formats that carry no digest.
        if (text.length() < 16)
            return false;
        for (auto c : text)
            if (c < 33 || c > 126)
                return false;
        return true;
    }

    bool setSecret (const juce::String& name, const juce::String& value)
    {
        if (! isValidName (name))
            return false;
        // An empty value deletes the secret instead of storing it.
        if (value.isEmpty())
            return deleteSecret (name);
        if (! ensureSecretsDir())
            return false;

        juce::uint32 n1 = 0, n2 = 0;
        if (! randomWords (n1, n2))
            return false;

        const auto text = value.toUTF8();
        // The size excludes the terminating null.
        const auto textSize = text.sizeInBytes() - 1;
        // The layout is a 12-byte header, an 8-byte digest prefix of the text, then the text. For
        // example, a 100-byte token gives a 120-byte file.
        juce::MemoryBlock bytes ((size_t) headerBytes + (size_t) digestPrefixBytes + textSize, true);
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        std::memcpy (data, "THS2", 4);
        writeBigEndian (data + 4, n1);
        writeBigEndian (data + 8, n2);
        const auto prefix = digestPrefix (text.getAddress(), textSize);
        std::memcpy (data + headerBytes, prefix.getData(), (size_t) digestPrefixBytes);
        std::memcpy (data + headerBytes + digestPrefixBytes, text.getAddress(), textSize);
        // The digest prefix and the text are enciphered together, and the header stays plain so
        // that reads can rebuild the keystream.
        applyKeystream (data + headerBytes, bytes.getSize() - (size_t) headerBytes, n1, n2);

        const auto target = fileFor (name);
        for (int attempt = 1; attempt <= writeAttempts; ++attempt)
        {
            if (writeThroughStaging (target, name, bytes))
                return true;
            if (attempt < writeAttempts)
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        return false;
    }

    bool deleteSecret (const juce::String& name)
    {
        if (! isValidName (name))
            return false;
        // This removes the file, any staging files for the name, and a keychain item of the same
        // name. Only the keychain result decides the return value, and an absent item counts as
        // success.
        fileFor (name).deleteFile();
        for (auto& staging : stagingFiles (name))
            staging.deleteFile();
        const auto status = KeychainItems::deleteGenericPassword (keychainService, name);
        return status == 0 || status == KeychainItems::itemNotFound;
    }

    Lookup getSecretStatus (const juce::String& name)
    {
        juce::String text;
        switch (readWithRetry (name, text))
        {
            case ReadResult::found:      return { text, Status::found };
            case ReadResult::missing:    return { {}, Status::missing };
            case ReadResult::unreadable:
            // Corrupt and unreadable both report unreadable, so callers cannot tell them apart.
            case ReadResult::corrupt:    return { {}, Status::unreadable };
        }
        return { {}, Status::unreadable };
    }

    juce::String getSecret (const juce::String& name)
    {
        auto lookup = getSecretStatus (name);
        // Any status other than found gives an empty string.
        return lookup.status == Status::found ? lookup.text : juce::String();
    }

    void setMachineIdFileForTesting (const juce::File& file)
    {
        std::lock_guard<std::mutex> l (machineIdLock);
        machineIdOverride = file;
    }
}
