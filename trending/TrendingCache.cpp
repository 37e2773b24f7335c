/*
 * Stores the trending feed's data in one folder. manifest.json holds the manifest text, and an
 * images subfolder holds, for each item, the image bytes as <id>.bin and its address as <id>.url.
 * Item ids are reduced to file-name characters before use. Writes create the folder when needed
 * and replace files atomically. Reads give an empty value when a file is missing or over its size
 * cap, and images are checked by signature before anything is written.
 */
#include "trending/TrendingCache.h"

#include "base/JsonFiles.h"
#include "base/Utf8Text.h"
#include "service/ImageDecoding.h"
#include "store/PlatformPaths.h"

#include <cstring>

namespace
{
    constexpr int maxSanitizedLength = 64;
    // A cached manifest larger than this was not written by us: the feed never stores one.
    constexpr juce::int64 maxManifestFileBytes = 1024 * 1024;

    // The length is checked first, so memcmp never reads past size bytes.
    bool startsWith (const juce::uint8* data, size_t size, const char* signature, size_t length, size_t offset = 0) noexcept
    {
        return size >= offset + length && std::memcmp (data + offset, signature, length) == 0;
    }
}

TrendingCache::TrendingCache (juce::File f) : folder (std::move (f)) {}

juce::File TrendingCache::getManifestFile() const                      { return folder.getChildFile ("manifest.json"); }
juce::File TrendingCache::imagesDir() const                            { return folder.getChildFile ("images"); }
juce::File TrendingCache::getImageFile (const juce::String& id) const    { return imagesDir().getChildFile (sanitizeItemId (id) + ".bin"); }
juce::File TrendingCache::getImageUrlFile (const juce::String& id) const { return imagesDir().getChildFile (sanitizeItemId (id) + ".url"); }

// Keeps lower-case letters, digits, '-' and '_', lowers upper-case ASCII and drops everything
// else, stopping at 64 characters. For example, My Pick!2 becomes mypick2, and an id with nothing
// kept becomes item.
juce::String TrendingCache::sanitizeItemId (const juce::String& id)
{
    juce::String result;
    for (auto p = id.getCharPointer(); ! p.isEmpty() && result.length() < maxSanitizedLength;)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            result << juce::String::charToString (c);
        else if (c >= 'A' && c <= 'Z')
            result << juce::String::charToString ((juce::juce_wchar) (c - 'A' + 'a'));
    }
    return result.isEmpty() ? juce::String ("item") : result;
}

bool TrendingCache::isAcceptedImage (const void* data, size_t size) noexcept
{
    // Null data is rejected before any byte is read, and both size bounds come from the class's
    // limits.
    if (data == nullptr || size < minImageBytes || size > maxImageBytes)
        return false;

    const auto* b = static_cast<const juce::uint8*> (data);
    // WebP needs RIFF at the start and WEBP at byte 8; the other signatures are matched at the
    // start only.
    return startsWith (b, size, "GIF87a", 6) || startsWith (b, size, "GIF89a", 6)
        || (startsWith (b, size, "RIFF", 4) && startsWith (b, size, "WEBP", 4, 8))
        || startsWith (b, size, "\x89PNG\r\n\x1a\n", 8)
        || startsWith (b, size, "\xff\xd8\xff", 3);
}

juce::String TrendingCache::readManifestFromDisk() const
{
    const auto file = getManifestFile();
    // A missing file and an oversized file both read as an empty string.
    if (! file.existsAsFile() || file.getSize() > maxManifestFileBytes)
        return {};
    return Utf8Text::loadFile (file);
}

bool TrendingCache::writeManifestToDisk (const juce::String& text) const
{
    return PlatformPaths::ensureDirectory (folder) && JsonFiles::replaceAtomically (getManifestFile(), text);
}

juce::Image TrendingCache::loadImageFromDisk (const juce::String& id) const
{
    const auto file = getImageFile (id);
    if (! file.existsAsFile())
        return {};
    // The decoder is given maxImageBytes as its limit, the same cap that isAcceptedImage applies
    // on writing.
    return ImageDecoding::loadFile (file, (juce::int64) maxImageBytes);
}

juce::String TrendingCache::readCachedImageUrl (const juce::String& id) const
{
    const auto file = getImageUrlFile (id);
    // An address is short; anything long is not one of ours.
    if (! file.existsAsFile() || file.getSize() > 64 * 1024)
        return {};
    // The text is trimmed, so whitespace or a trailing newline in the file does not change the
    // address.
    return Utf8Text::loadFile (file).trim();
}

bool TrendingCache::writeCachedImageUrl (const juce::String& id, const juce::String& url) const
{
    return PlatformPaths::ensureDirectory (imagesDir()) && JsonFiles::replaceAtomically (getImageUrlFile (id), url);
}

bool TrendingCache::writeImage (const juce::String& id, const juce::MemoryBlock& bytes) const
{
    // A rejected image is never written, and any file already there is left as it was.
    if (! isAcceptedImage (bytes.getData(), bytes.getSize()))
        return false;
    return PlatformPaths::ensureDirectory (imagesDir())
        && JsonFiles::replaceAtomically (getImageFile (id), bytes.getData(), bytes.getSize());
}
