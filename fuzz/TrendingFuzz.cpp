// The trending feed's manifest. First byte even: the rest is the service's answer, made into text
// the way the feed reads it and parsed. First byte odd: the rest is the manifest cached on disk,
// loaded as the window does when it opens, with each listed item's cached picture.
#include "FuzzSupport.h"
#include "base/Utf8Text.h"
#include "trending/TrendingCache.h"
#include "trending/TrendingManifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const bool cached = size > 0 && (data[0] & 1) != 0;
    const auto* body = size > 0 ? data + 1 : data;
    const auto bodySize = size > 0 ? size - 1 : 0;

    std::optional<TrendingManifest> manifest;
    const TrendingCache cache (fuzzScratch().getChildFile ("trending"));
    if (cached)
    {
        cache.getCacheDir().createDirectory();
        cache.getManifestFile().replaceWithData (body, bodySize);
        manifest = TrendingManifest::parse (cache.readManifestFromDisk());
    }
    else
    {
        manifest = TrendingManifest::parse (Utf8Text::fromBytes (body, bodySize));
    }

    if (! manifest.has_value())
        return 0;
    if (manifest->items.empty() || manifest->items.size() > (size_t) TrendingManifest::maxItems)
        std::abort();

    const auto images = cache.getCacheDir().getChildFile ("images");
    for (const auto& item : manifest->items)
    {
        if (item.id.isEmpty() || item.title.isEmpty())
            std::abort();
        // Whatever the id, its cache files stay inside the images folder.
        if (cache.getImageFile (item.id).getParentDirectory() != images
            || cache.getImageUrlFile (item.id).getParentDirectory() != images)
            std::abort();
        cache.loadImageFromDisk (item.id);
        cache.readCachedImageUrl (item.id);
    }
    return 0;
}
