/*
 * Owns the trending feed manager and its view, and tracks the feed version shown. Dismissal is
 * kept by writing that version to the trending preferences file. View events reach the owner
 * through the hooks, and the view is shown with or without a fade and hidden again.
 */
#include "ui/editor/TrendingPicks.h"

#include "base/JsonFiles.h"
#include "store/PlatformPaths.h"
#include "trending/TrendingView.h"

TrendingPicks::TrendingPicks (juce::Component& window, TrendingManager::Category category, Hooks h)
    : hooks (std::move (h))
{
    manager = std::make_unique<TrendingManager>();
    manager->initialise();
    view = std::make_unique<TrendingView> (*manager);
    window.addChildComponent (*view);
    version = manager->getVersion();

    view->setCategory (category);
    // On each show request the version is re-read and the dismiss control updated before the owner
    // hears about the new picks.
    view->onShowRequest = [this]
    {
        version = manager->getVersion();
        view->setDismissButtonVisible (version > 0);
        if (hooks.newPicks)
            hooks.newPicks();
    };
    view->onDismiss = [this] { if (hooks.dismiss) hooks.dismiss(); };
    view->onCategoryChanged = [this] (TrendingManager::Category c) { if (hooks.categoryChanged) hooks.categoryChanged (c); };
    // Without a feed version a dismissal could not be remembered: no control until there is one.
    view->setDismissButtonVisible (version > 0);
}

TrendingPicks::~TrendingPicks()
{
    // The fade is dropped before the view it animates is destroyed.
    entryFade.reset();
    view.reset();
}

int TrendingPicks::readDismissedVersion()
{
    auto value = JsonFiles::readObject (PlatformPaths::trendingPrefsFile());
    return value.isObject() ? (int) value.getProperty ("version", 0) : 0;
}

void TrendingPicks::writeDismissedVersion (int dismissed)
{
    auto file = PlatformPaths::trendingPrefsFile();
    PlatformPaths::ensureDirectory (file.getParentDirectory());
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", dismissed);
    JsonFiles::writeJson (file, juce::var (object));
}

bool TrendingPicks::isDismissed() const
{
    const int stored = readDismissedVersion();
    // With a stored 5 and a shown 5 the picks are dismissed. A new version 6, or a stored 0, means
    // they are not.
    return stored > 0 && stored == version;
}

bool TrendingPicks::dismissCurrentVersion()
{
    if (version <= 0)
        return false;
    writeDismissedVersion (version);
    hide();
    return true;
}

void TrendingPicks::restore()
{
    // Writing 0 can never match, since isDismissed requires a stored value above 0.
    writeDismissedVersion (0);
}

bool TrendingPicks::isVisible() const
{
    return view->isVisible();
}

void TrendingPicks::fadeIn()
{
    view->setAlpha (0.0f);
    view->setVisible (true);
    view->toFront (false);
    fade::start (*view, entryFade, 1.0f, 900);
    view->animateEntry();
}

void TrendingPicks::showAtOnce()
{
    view->setAlpha (1.0f);
    view->setVisible (true);
    view->toFront (false);
}

void TrendingPicks::hide()
{
    entryFade.reset();
    view->setVisible (false);
}
