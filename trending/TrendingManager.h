#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

/** The week's trending picks for the chat window. So far it holds an empty list and version 0;
    the trending feed code gives it its manifest, cache and refresh.

    Threading: getItems() and getVersion() may be called from any thread; listeners are called on
    the message thread. */
class TrendingManager
{
public:
    enum class Category { Technique = 0, Tool = 1 };

    struct Item
    {
        juce::String id, title, blurb, imageUrl, clickUrl;
        Category category = Category::Tool;
        juce::Image image;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void trendingContentChanged() = 0;
    };

    void initialise() {}
    void refreshAsync() {}

    std::vector<Item> getItems() const;
    /** The manifest's version; the editor compares it with the version the user dismissed. */
    int getVersion() const noexcept { return version.load(); }

    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    mutable std::mutex itemsLock;
    std::vector<Item> items;
    std::atomic<int> version { 0 };
    juce::ListenerList<Listener> listeners;
};
