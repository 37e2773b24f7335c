/*
 * Owns every bubble it hands out, in use or spare; the chat view keeps only raw pointers, which
 * stay valid until it releases them.
 */
#include "ui/chat/ChatBubblePool.h"

#include "ui/bubble/ChatBubbleComponent.h"

ChatBubblePool::ChatBubblePool (ChatBubbleHost* h) : host (h) {}

ChatBubblePool::~ChatBubblePool() = default;

ChatBubbleComponent& ChatBubblePool::acquire()
{
    std::unique_ptr<ChatBubbleComponent> bubble;
    if (! spare.empty())
    {
        bubble = std::move (spare.back());
        spare.pop_back();
    }
    else
    {
        bubble = std::make_unique<ChatBubbleComponent> (host);
    }
    auto* raw = bubble.get();
    inUse.emplace (raw, std::move (bubble));
    return *raw;
}

void ChatBubblePool::release (ChatBubbleComponent& bubble)
{
    // A bubble released twice is no longer found here and is ignored.
    const auto it = inUse.find (&bubble);
    if (it == inUse.end())
        return;
    auto owned = std::move (it->second);
    inUse.erase (it);

    if (auto* parent = owned->getParentComponent())
        parent->removeChildComponent (owned.get());
    // With maxFree spares already kept, owned goes out of scope at the end of this call and
    // destroys the bubble.
    if ((int) spare.size() < maxFree)
    {
        owned->releaseHeavyContent();
        owned->setVisible (false);
        spare.push_back (std::move (owned));
    }
}
