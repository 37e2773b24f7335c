// Conversation files and the index as found on disk: the bytes become the index (first byte
// even) or a listed conversation's message file, and the store is loaded and read.
#include "FuzzSupport.h"
#include "store/ConversationManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto store = fuzzScratch().getChildFile ("store");
    store.deleteRecursively();
    store.createDirectory();
    const bool asIndex = size == 0 || (data[0] & 1) == 0;
    const auto body = size > 0 ? juce::MemoryBlock (data + 1, size - 1) : juce::MemoryBlock();
    if (asIndex)
        store.getChildFile ("index.json").replaceWithData (body.getData(), body.getSize());
    else
    {
        store.getChildFile ("index.json").replaceWithText (
            "{\"conversations\":[{\"id\":\"c1\",\"title\":\"T\",\"createdTime\":1,\"lastModified\":2,\"messageCount\":1}],\"currentConversationId\":\"c1\"}");
        store.getChildFile ("c1.json").replaceWithData (body.getData(), body.getSize());
    }

    ConversationManager manager;
    manager.loadFromStore (store, {});
    for (auto* conversation : manager.getAllConversations())
        manager.getMessageHistory (conversation->id);
    return 0;
}
