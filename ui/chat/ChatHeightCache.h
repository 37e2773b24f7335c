#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

/** Heights of the chat view's messages for one layout width, with a valid bit each, and a
    bounded memo of estimated heights for texts that have no bubble measured yet.

    The memo is keyed by a digest of the text with the scale and width, not by the text itself,
    and holds at most memoLimit entries (the oldest go first): a streamed answer asks for a new
    text every frame and must not leave each prefix behind. Message thread only. */
class ChatHeightCache
{
public:
    static constexpr int unmeasuredHeight = 50;
    static constexpr size_t memoLimit = 256;

    /** Grows or shrinks to count entries; new ones start invalid at unmeasuredHeight. */
    void resize (int count);
    int size() const noexcept { return (int) heights.size(); }

    bool isValid (int index) const noexcept;
    int get (int index) const noexcept;
    void set (int index, int height);
    void invalidate (int index) noexcept;
    void invalidateFrom (int index) noexcept;
    void invalidateAll() noexcept;

    /** The width the heights were made for; a different one invalidates them all. */
    void setWidth (int width) noexcept;
    int getWidth() const noexcept { return width; }

    /** A memoised estimate for the text at that scale and width, or -1. */
    int findEstimate (const juce::String& text, float scale, int width) const;
    void storeEstimate (const juce::String& text, float scale, int width, int height);
    size_t memoSize() const noexcept { return memo.size(); }

private:
    struct Key
    {
        std::uint64_t digest;
        int length, width;
        float scale;
        bool operator== (const Key& o) const noexcept
        {
            return digest == o.digest && length == o.length && width == o.width && scale == o.scale;
        }
    };
    struct KeyHash
    {
        size_t operator() (const Key& k) const noexcept { return (size_t) (k.digest ^ ((std::uint64_t) k.width << 32) ^ (std::uint64_t) k.length); }
    };
    static Key makeKey (const juce::String& text, float scale, int width);

    std::vector<int> heights;
    std::vector<bool> valid;
    int width = -1;
    std::unordered_map<Key, int, KeyHash> memo;
    std::deque<Key> memoOrder;
};
