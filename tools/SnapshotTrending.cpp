/*
 * Builds the trending panel's named snapshot states and the picture names that go with them. Each
 * state is a Prepare callback that drives the editor's own trending feed. It either scripts the
 * local service's trending path with a generated manifest and refreshes until the feed reports
 * that manifest's version, or waits for the service's own weekly picks. Then it chooses the
 * category and selects the panel. The loading and offline states instead lay an OverlayPanel, with
 * a feed of its own, over the editor's panel. Every callback blocks while pumping the message
 * loop, so it has to run on the message thread.
 */
#include "SnapshotTrending.h"

#include "devservice/TrendingSample.h"
#include "trending/TrendingCache.h"
#include "trending/TrendingManager.h"
#include "trending/TrendingView.h"

#include <memory>

namespace
{
    // The path scripted on the local service with each state's manifest.
    constexpr const char* trendingPath = "/api/plugin/trending";
    // Every state name that has pictures. isPictureName checks against this list, so a new state
    // needs its name here as well as in makeStates.
    const char* const stateNames[] = { "cards-1", "cards-2", "cards-3", "cards-6", "techniques", "loading", "offline-cache", "empty" };

    // Polls condition and runs the message loop in 20 ms slices between checks, so replies and
    // timers keep arriving while it waits. It returns false once timeoutMs has passed without the
    // condition holding; with a condition that never holds it is just a pause that keeps the
    // window alive.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    // Builds one manifest item as JSON text. Titles cycle every six items and pictures every
    // three, so n = 4 gives id pick-4 with the fifth title and the second picture; without a
    // picture, image_url is an empty string.
    juce::String pickJson (DevService& service, int n, const char* category, bool withPicture)
    {
        static const char* const titles[] = { "Glass Tilt EQ", "Tape Drift Saturator", "Room Bloom Reverb",
                                              "Transient Shaper Lite", "Vocal Rider", "Stereo Spread Imager" };
        static const char* const pictures[] = { "glass-tilt-eq", "tape-drift-saturator", "room-bloom-reverb" };
        const auto image = withPicture ? service.getOrigin() + TrendingSample::imagesPath + "/" + pictures[n % 3] + ".png" : juce::String();
        return "{\"id\": \"pick-" + juce::String (n) + "\", \"title\": \"" + titles[n % 6]
             + "\", \"blurb\": \"A pick of the week for mixing, with a short note on where it helps most.\", \"image_url\": \""
             + image + "\", \"click_url\": \"https://example.com/pick-" + juce::String (n) + "\", \"category\": \"" + category + "\"}";
    }

    /** The window's feed is first left to load the service's own picks, then given the scripted
        manifest (when there is one) and shown with the category chosen. */
    SnapshotTrending::Prepare showFeed (DevService& service, juce::String body, int version, TrendingManager::Category category)
    {
        // The service is captured by reference, so it must outlive every Prepare made here. The
        // version of 0 passed with the service's own picks is never read.
        return [&service, body, version, category] (TonehavenAudioProcessorEditor& e, const juce::String&)
        {
            auto& feed = e.getTrendingManager();
            if (body.isEmpty())
            {
                // The service's own picks carry the sample's week version for the current time, so
                // that is the version the feed reports once they are loaded.
                const int weekly = TrendingSample::weekVersion (juce::Time::getCurrentTime());
                waitFor ([&feed, weekly] { return feed.getVersion() == weekly; }, 8000);
            }
            else
            {
                // The window's own first fetch may still be on its way: it gets the same answer
                // (an answer left over is cleared after the picture).
                DevService::ScriptedReply reply;
                reply.body = body.toStdString();
                service.script (trendingPath, reply);
                service.script (trendingPath, reply);
                // The refresh comes after both replies are scripted; the wait then allows up to 8
                // s for the manifest's version to appear.
                feed.refreshAsync();
                waitFor ([&feed, version] { return feed.getVersion() == version; }, 8000);
            }
            e.getTrendingView().setCategory (category);
            e.selectTrendingPanel();
            waitFor ([] { return false; }, 250);   // the arrows fade in a little after the panel
        };
    }

    /** A second panel over the window's, on a feed of its own; it goes with the window. */
    struct OverlayPanel final : private juce::ComponentListener
    {
        // With load false the feed is never initialised, which gives the not-yet-loaded look. The
        // window's panel is selected before its bounds are copied, and the new view is brought to
        // the front so it covers that panel.
        OverlayPanel (TonehavenAudioProcessorEditor& e, const juce::String& base, const juce::File& cache, bool load)
            : feed (base, cache), view (feed)
        {
            if (load)
                feed.initialise();
            auto& panel = e.getTrendingView();
            e.selectTrendingPanel();
            e.addAndMakeVisible (view);
            view.setBounds (panel.getBounds());
            view.toFront (false);
            e.addComponentListener (this);
        }

        // The panel is made with new and owned by nothing else. This callback, run as the window
        // is deleted, is what frees it, together with its feed and view.
        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            delete this;
        }

        TrendingManager feed;
        TrendingView view;
    };
}

namespace SnapshotTrending
{
// For example, state cards-3 in the dark theme gives trending-cards-3-dark.
juce::String pictureName (const juce::String& state, bool dark)
{
    return "trending-" + state + (dark ? "-dark" : "-light");
}

bool isPictureName (const juce::String& name)
{
    // Tries all eight states in both themes, sixteen names in all.
    for (auto* state : stateNames)
        for (auto dark : { false, true })
            if (name == pictureName (state, dark))
                return true;
    return false;
}

std::vector<NamedState> makeStates (DevService& service)
{
    using C = TrendingManager::Category;
    // Makes a manifest of count items in one category. Even-indexed items get a picture, so a
    // two-item manifest shows one card with a picture and one without.
    auto manifestOf = [&service] (int count, const char* category, int version)
    {
        juce::StringArray items;
        for (int i = 0; i < count; ++i)
            items.add (pickJson (service, i, category, i % 2 == 0));
        return "{\"version\": " + juce::String (version) + ", \"valid_from\": \"Week of 7 December 2026\", \"items\": ["
             + items.joinIntoString (", ") + "]}";
    };

    std::vector<NamedState> states;
    // Each scripted manifest has its own version, so the wait in showFeed can tell when it has
    // arrived. cards-3 and techniques use the service's own picks instead.
    states.push_back ({ "cards-1", showFeed (service, manifestOf (1, "tool", 101), 101, C::Tool) });
    states.push_back ({ "cards-2", showFeed (service, manifestOf (2, "tool", 102), 102, C::Tool) });
    states.push_back ({ "cards-3", showFeed (service, {}, 0, C::Tool) });
    states.push_back ({ "cards-6", showFeed (service, manifestOf (6, "tool", 106), 106, C::Tool) });
    states.push_back ({ "techniques", showFeed (service, {}, 0, C::Technique) });
    // Three technique items are shown under the tool category, so the chosen category has no
    // picks.
    states.push_back ({ "empty", showFeed (service, manifestOf (3, "technique", 108), 108, C::Tool) });

    // A feed that has not loaded anything yet.
    states.push_back ({ "loading", [] (TonehavenAudioProcessorEditor& e, const juce::String&)
    {
        // The feed is given a cache folder but is never loaded, so the panel stays in its loading
        // look.
        new OverlayPanel (e, "http://127.0.0.1:9", juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                       .getChildFile ("tonehaven-snapshot-no-cache"), false);
    } });

    // The window's cache, read by a feed that cannot reach the service (port 9 does not answer).
    states.push_back ({ "offline-cache", [&service] (TonehavenAudioProcessorEditor& e, const juce::String& chatId)
    {
        // The window's feed first loads the service's picks. The overlay feed is then given that
        // feed's cache folder to read.
        showFeed (service, {}, 0, C::Tool) (e, chatId);
        auto* overlay = new OverlayPanel (e, "http://127.0.0.1:9", e.getTrendingManager().getCache().getCacheDir(), true);
        // A short pause that pumps messages, so the overlay feed's load can take effect before the
        // picture is taken.
        waitFor ([] { return false; }, 200);
        juce::ignoreUnused (overlay);
    } });
    return states;
}
}
