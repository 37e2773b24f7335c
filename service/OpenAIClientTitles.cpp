/*
 * Builds a short conversation title from the first user message. A small, low-temperature chat
 * request with a fixed system prompt runs on the background cancel scope, and the reply is trimmed
 * and shortened before the callback sees it. Without credentials, or on any failure, the callback
 * gets an empty string.
 */
#include "service/OpenAIClient.h"

juce::String OpenAIClient::titleSystemPrompt()
{
    return "Generate a short, descriptive title (3-6 words) for a conversation that starts with the following user "
           "message. Return only the title in title case, no quotes or punctuation.";
}

juce::String OpenAIClient::cleanTitle (const juce::String& reply)
{
    auto title = reply.trim().removeCharacters ("\"'.,!?");
    // Example: a 60-character reply keeps its first 47 characters plus "...", exactly 50.
    if (title.length() > 50)
        title = title.substring (0, 47) + "...";
    return title;
}

void OpenAIClient::generateTitleAsync (const juce::String& firstUserMessage, std::function<void (const juce::String&)> callback)
{
    if (callback == nullptr)
        return;

    if (getUserAccessToken().isEmpty() && getApiKey().isEmpty())
    {
        postIfAlive ([callback] { callback ({}); });
        return;
    }

    ChatRequest request;
    request.model = "gpt-4o-mini";
    request.maxCompletionTokens = 20;
    request.temperature = 0.3f;
    request.messages.add ({ "system", titleSystemPrompt() });
    request.messages.add ({ "user", firstUserMessage });

    sendChatRequestAsync (request, [callback] (const ChatResponse& response)
    {
        callback (response.success && response.content.isNotEmpty() ? cleanTitle (response.content) : juce::String());
    }, CancelScope::Background);
}
