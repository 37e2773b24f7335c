// The trending cache on disk: file names from item ids, which downloaded bytes count as a
// picture, and that a refused or failed write keeps the picture already there.
#include "trending/TrendingCache.h"
#include "trending/TrendingManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    // Returns a zero-filled block of size bytes that begins with head, cut short when head is
    // longer. For example, a 63-byte PNG case holds the 8 signature bytes followed by 55 zeros.
    juce::MemoryBlock bytesStartingWith (const std::string& head, size_t size)
    {
        juce::MemoryBlock block (size, true);
        block.copyFrom (head.data(), 0, juce::jmin (head.size(), size));
        return block;
    }

    // The eight bytes a PNG file starts with; the explicit length keeps the string to exactly
    // those bytes.
    const std::string png ("\x89PNG\r\n\x1a\n", 8);
}

TEST (TrendingCache, ItemIdsBecomeSafeFileNames)
{
    struct Case { juce::String id; juce::String name; };
    // The expected names are lowercase and keep only a-z, digits, '-' and '_', with at most 64
    // characters (80 become 64). Spaces, slashes, dots and non-ASCII letters are dropped, and a
    // name left empty becomes "item".
    const Case cases[] = {
        { juce::String::fromUTF8 ("Pro Q/4\xe2\x9c\x93"), "proq4" },
        { "fabfilter-pro-q-4", "fabfilter-pro-q-4" },
        { "Under_Score", "under_score" },
        { "../../etc/passwd", "etcpasswd" },
        { "!!! ***", "item" },
        { "", "item" },
        { juce::String::fromUTF8 ("\xc3\x84\xc3\x96\xc3\x9c"), "item" },   // letters outside a-z are dropped, not folded
        { juce::String::repeatedString ("Ab", 40), juce::String::repeatedString ("ab", 32) },
    };
    for (auto& c : cases)
        EXPECT_EQ (TrendingManager::sanitizeItemId (c.id), c.name) << c.id;

    testsupport::TempDir dir;
    TrendingCache cache (dir.path());
    // Pictures and their URLs live under images/ as the safe name with .bin and .url extensions.
    EXPECT_EQ (cache.getImageFile (juce::String::fromUTF8 ("Pro Q/4\xe2\x9c\x93")), dir.file ("images/proq4.bin"));
    EXPECT_EQ (cache.getImageUrlFile ("Pro Q/4"), dir.file ("images/proq4.url"));
    // Two ids with the same safe name share their files.
    EXPECT_EQ (cache.getImageFile ("A-B"), cache.getImageFile ("a-b!"));
    EXPECT_EQ (cache.getManifestFile(), dir.file ("manifest.json"));
}

TEST (TrendingCache, OnlyPicturesOfAcceptedSizeAndKindAreKept)
{
    struct Case { const char* name; juce::MemoryBlock bytes; bool accepted; };
    // These cases check the limits: 64 bytes up to 10 MiB are accepted, one byte fewer or more is
    // refused, and GIF is accepted only as 87a or 89a. The RIFF cases pass a length of 16 so their
    // embedded zero bytes survive. They share the same first eight bytes and differ only in the
    // type that follows.
    const Case cases[] = {
        { "PNG", bytesStartingWith (png, 200), true },
        { "JPEG", bytesStartingWith ("\xff\xd8\xff\xe0", 200), true },
        { "GIF87a", bytesStartingWith ("GIF87a", 200), true },
        { "GIF89a", bytesStartingWith ("GIF89a", 200), true },
        { "WebP", bytesStartingWith (std::string ("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), 200), true },
        { "RIFF but WAVE", bytesStartingWith (std::string ("RIFF\x10\x00\x00\x00WAVEfmt ", 16), 200), false },
        { "GIF90a", bytesStartingWith ("GIF90a", 200), false },
        { "HTML error page", bytesStartingWith ("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>", 200), false },
        { "JSON error", bytesStartingWith ("{\"error\": \"not found\"}", 200), false },
        { "PNG of 64 bytes", bytesStartingWith (png, 64), true },
        { "PNG of 63 bytes", bytesStartingWith (png, 63), false },
        { "PNG of 10 MiB", bytesStartingWith (png, 10 * 1024 * 1024), true },
        { "PNG of 10 MiB + 1", bytesStartingWith (png, 10 * 1024 * 1024 + 1), false },
        { "empty", {}, false },
    };
    for (auto& c : cases)
        EXPECT_EQ (TrendingCache::isAcceptedImage (c.bytes.getData(), c.bytes.getSize()), c.accepted) << c.name;
}

TEST (TrendingCache, ARefusedPictureLeavesTheOldOneAndNoTemporaryFiles)
{
    testsupport::TempDir dir;
    TrendingCache cache (dir.path().getChildFile ("trending"));

    const auto first = bytesStartingWith (png, 300);
    ASSERT_TRUE (cache.writeImage ("eq", first));
    // A page of text is refused because its bytes do not start like a picture, and 10 PNG bytes
    // are refused because they fall below 64.
    EXPECT_FALSE (cache.writeImage ("eq", bytesStartingWith ("<html>error</html>", 300)));
    EXPECT_FALSE (cache.writeImage ("eq", bytesStartingWith (png, 10)));

    juce::MemoryBlock onDisk;
    ASSERT_TRUE (cache.getImageFile ("eq").loadFileAsData (onDisk));
    // After both refusals, the bytes from the first accepted write are still on disk unchanged.
    EXPECT_EQ (onDisk, first);

    ASSERT_TRUE (cache.writeCachedImageUrl ("eq", "https://cdn.example/eq.png"));
    EXPECT_EQ (cache.readCachedImageUrl ("eq"), "https://cdn.example/eq.png");
    // An id that has never had a URL written reads back as an empty string.
    EXPECT_EQ (cache.readCachedImageUrl ("other"), "");

    ASSERT_TRUE (cache.writeManifestToDisk ("{\"items\": []}"));
    EXPECT_EQ (cache.readManifestFromDisk(), "{\"items\": []}");

    // Everything went through a temporary file that was renamed away.
    auto all = cache.getCacheDir().findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    juce::StringArray names;
    for (auto& f : all)
        names.add (f.getRelativePathFrom (cache.getCacheDir()));
    names.sort (false);
    // The search is recursive and does not follow symlinks, so any leftover temporary file in a
    // subfolder would appear as an extra name here.
    EXPECT_EQ (names, juce::StringArray ({ "images/eq.bin", "images/eq.url", "manifest.json" }));
}
