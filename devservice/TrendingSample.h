#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

/** The local service's trending feed: a manifest of six picks (three tools, three techniques)
    whose pictures the service draws itself, so the panel fills without the internet.

    The manifest's version is the current week (year × 100 + ISO week number), so a dismissal
    lasts until the next week, as it does with the real feed.

    Threading: any of the server's threads (one lock guards the drawn pictures). */
class TrendingSample
{
public:
    /** Pictures are served under this path: "/trending/images/<id>.png". */
    static constexpr const char* imagesPath = "/trending/images";

    /** The manifest's JSON text, its addresses on origin; at is the time the week is taken from. */
    static juce::String manifest (const juce::String& origin, juce::Time at);

    /** year × 100 + ISO week number of at. */
    static int weekVersion (juce::Time at);

    /** The PNG bytes for "<id>.png" of one of the picks; nothing for any other name. */
    std::optional<std::string> picture (const juce::String& fileName);

private:
    std::mutex lock;
    std::map<juce::String, std::string> drawn;
};
