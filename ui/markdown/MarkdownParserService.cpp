/*
 * Parses markdown on one background thread: parseAsync queues a task under the lock and wakes the
 * worker, and run() takes tasks in order, parses each and posts the tokens to the message thread.
 * Each posted callback holds its own copy of the shared alive flag, so one that arrives after
 * destruction does nothing.
 */
#include "ui/markdown/MarkdownParserService.h"

#include "ui/markdown/SimpleMarkdownParser.h"

#include <juce_events/juce_events.h>

MarkdownParserService::MarkdownParserService()
    : worker ([this] { run(); })
{
}

MarkdownParserService::~MarkdownParserService()
{
    // Cleared first so that callbacks already posted to the message thread skip their call.
    alive->store (false);
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopRequested = true;
    }
    wake.notify_all();
    worker.join();
}

void MarkdownParserService::parseAsync (const juce::String& text, bool isUserMessage, Callback callback)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back ({ text, isUserMessage, std::move (callback) });
    }
    wake.notify_one();
}

void MarkdownParserService::run()
{
    for (;;)
    {
        Task task;
        {
            std::unique_lock<std::mutex> guard (lock);
            // The wait ends on a stop request or on a queued task, and tasks are taken before a
            // stop is honoured, so a stop first drains the queue.
            wake.wait (guard, [this] { return stopRequested || ! queue.empty(); });
            if (queue.empty())
                return; // stopped, and every queued task has been parsed
            task = std::move (queue.front());
            queue.pop_front();
        }

        // Parsing runs outside the lock, so parseAsync never waits on a parse; each message is
        // parsed whole, with no carried-over heading or rule state.
        auto tokens = SimpleMarkdownParser::parseMarkdownForStreaming (task.text, task.isUserMessage, false, 0, false);
        juce::MessageManager::callAsync ([flag = alive, callback = std::move (task.callback), tokens = std::move (tokens)]() mutable
        {
            if (flag->load() && callback)
                callback (std::move (tokens));
        });
    }
}
