/*
 * Produces and reads the answered-by header value: forModel builds it from a model name, describe
 * turns a received value into reader text, and set and latest keep the newest value under a mutex.
 */
#include "service/AnswerOrigin.h"

namespace
{
    juce::String withoutControlCharacters (const juce::String& text)
    {
        juce::String clean;
        for (auto t = text.getCharPointer(); ! t.isEmpty(); ++t)
            if (*t >= 0x20 && *t != 0x7f)
                clean += *t;
        return clean.trim();
    }
}

juce::String AnswerOrigin::forModel (const juce::String& model)
{
    const auto name = withoutControlCharacters (model);
    return "model: " + (name.isNotEmpty() ? name : juce::String ("unnamed"));
}

juce::String AnswerOrigin::describe (const juce::String& headerValue)
{
    const auto value = withoutControlCharacters (headerValue);
    if (value.isEmpty())
        return {};
    if (value.equalsIgnoreCase (localAdvisor))
        return "answered by the local advisor";
    if (value.startsWithIgnoreCase ("model:"))
        return "answered by model " + value.substring (6).trim();
    return "answered by " + value;
}

void AnswerOrigin::set (const juce::String& headerValue)
{
    std::lock_guard<std::mutex> l (lock);
    value = headerValue.trim();
}

juce::String AnswerOrigin::latest() const
{
    std::lock_guard<std::mutex> l (lock);
    return value;
}
