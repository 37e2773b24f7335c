/*
 * Keeps one height per message with a validity bit, so callers re-measure only stale entries while
 * get still returns the last height, and memoises estimates keyed by a text digest with
 * insertion-order eviction.
 */
#include "ui/chat/ChatHeightCache.h"

void ChatHeightCache::resize (int count)
{
    count = juce::jmax (0, count);
    // Existing entries keep their heights and validity; only added ones start invalid.
    heights.resize ((size_t) count, unmeasuredHeight);
    valid.resize ((size_t) count, false);
}

bool ChatHeightCache::isValid (int index) const noexcept
{
    return index >= 0 && index < size() && valid[(size_t) index];
}

int ChatHeightCache::get (int index) const noexcept
{
    // An index out of range reads as unmeasuredHeight; an invalid entry still yields its last
    // stored height.
    return index >= 0 && index < size() ? heights[(size_t) index] : unmeasuredHeight;
}

void ChatHeightCache::set (int index, int height)
{
    if (index < 0 || index >= size())
        return;
    heights[(size_t) index] = height;
    valid[(size_t) index] = true;
}

void ChatHeightCache::invalidate (int index) noexcept
{
    if (index >= 0 && index < size())
        valid[(size_t) index] = false;
}

void ChatHeightCache::invalidateFrom (int index) noexcept
{
    for (int i = juce::jmax (0, index); i < size(); ++i)
        valid[(size_t) i] = false;
}

void ChatHeightCache::invalidateAll() noexcept
{
    std::fill (valid.begin(), valid.end(), false);
}

void ChatHeightCache::setWidth (int newWidth) noexcept
{
    if (newWidth != width)
    {
        width = newWidth;
        invalidateAll();
    }
}

ChatHeightCache::Key ChatHeightCache::makeKey (const juce::String& text, float scale, int layoutWidth)
{
    // FNV-1a over the UTF-8 bytes: cheap, and with the length beside it collisions between
    // texts of one conversation are not a practical concern.
    std::uint64_t digest = 1469598103934665603ull;
    const auto* bytes = text.toRawUTF8();
    // The byte count joins the digest in the key, and the scale is compared exactly, so 1.0 and
    // 1.0001 make different keys.
    const auto length = (int) text.getNumBytesAsUTF8();
    for (int i = 0; i < length; ++i)
        digest = (digest ^ (std::uint8_t) bytes[i]) * 1099511628211ull;
    return { digest, length, layoutWidth, scale };
}

int ChatHeightCache::findEstimate (const juce::String& text, float scale, int layoutWidth) const
{
    const auto it = memo.find (makeKey (text, scale, layoutWidth));
    return it != memo.end() ? it->second : -1;
}

void ChatHeightCache::storeEstimate (const juce::String& text, float scale, int layoutWidth, int height)
{
    const auto key = makeKey (text, scale, layoutWidth);
    // A repeated key only updates its value; its place in memoOrder stays, so eviction follows
    // first insertion, not last use.
    if (auto [it, inserted] = memo.emplace (key, height); ! inserted)
    {
        it->second = height;
        return;
    }
    memoOrder.push_back (key);
    // memoOrder holds each key once, so dropping its front keeps the memo at memoLimit entries.
    while (memo.size() > memoLimit)
    {
        memo.erase (memoOrder.front());
        memoOrder.pop_front();
    }
}
