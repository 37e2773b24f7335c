#pragma once

#include <juce_graphics/juce_graphics.h>

/** The trending feed's files on disk, under one folder:

        manifest.json        the last manifest that could be used, as it was received
        images/<name>.bin    a downloaded picture
        images/<name>.url    the address that picture came from

    where <name> is the item's id made safe for a file name (sanitizeItemId). Every file is
    replaced through a temporary file in the same folder, so a reader never sees half of one.

    Threading: stateless apart from the folder; any thread. Writers of the same file are
    serialised by the caller (the feed's one refresh thread). */
class TrendingCache
{
public:
    /** Pictures outside these sizes are refused. */
    static constexpr size_t minImageBytes = 64;
    static constexpr size_t maxImageBytes = 10 * 1024 * 1024;

    explicit TrendingCache (juce::File folder);

    const juce::File& getCacheDir() const noexcept { return folder; }
    juce::File getManifestFile() const;
    juce::File getImageFile (const juce::String& id) const;
    juce::File getImageUrlFile (const juce::String& id) const;

    /** Lower-case a-z, 0-9, "-" and "_" only (A-Z lowered, everything else dropped), at most 64
        characters; "item" when nothing is left. */
    static juce::String sanitizeItemId (const juce::String& id);

    /** True for bytes of an accepted size that start like a GIF, WebP, PNG or JPEG file. An
        error page or anything else a server may send instead of a picture is refused. */
    static bool isAcceptedImage (const void* data, size_t size) noexcept;

    /** The cached manifest's text; empty when there is none. */
    juce::String readManifestFromDisk() const;
    bool writeManifestToDisk (const juce::String& text) const;

    /** The cached picture of id, invalid when there is none or it does not decode. */
    juce::Image loadImageFromDisk (const juce::String& id) const;
    /** The address the cached picture of id came from, trimmed; empty when unknown. */
    juce::String readCachedImageUrl (const juce::String& id) const;
    bool writeCachedImageUrl (const juce::String& id, const juce::String& url) const;

    /** Stores picture bytes for id when isAcceptedImage holds; the previous picture stays
        untouched otherwise, or when writing fails. */
    bool writeImage (const juce::String& id, const juce::MemoryBlock& bytes) const;

private:
    juce::File imagesDir() const;

    juce::File folder;
};
