#pragma once

#include <map>
#include <memory>
#include <vector>

class ChatBubbleComponent;
class ChatBubbleHost;

/** Bubbles in use by the chat view and spare ones kept for reuse. A released bubble is emptied
    of its layout, tables and pictures and hidden; at most maxFree are kept, the rest destroyed.
    Message thread only. */
class ChatBubblePool
{
public:
    static constexpr int maxFree = 50;

    explicit ChatBubblePool (ChatBubbleHost* host);
    ~ChatBubblePool();

    /** The last spare bubble, or a new one. */
    ChatBubbleComponent& acquire();
    /** Takes the bubble out of use (and out of its parent). Unknown bubbles are ignored. */
    void release (ChatBubbleComponent& bubble);

    int numFree() const noexcept  { return (int) spare.size(); }
    int numInUse() const noexcept { return (int) inUse.size(); }

private:
    ChatBubbleHost* host;
    std::vector<std::unique_ptr<ChatBubbleComponent>> spare;
    std::map<ChatBubbleComponent*, std::unique_ptr<ChatBubbleComponent>> inUse;
};
