#pragma once

#include "base/RequestEpoch.h"
#include "ui/markdown/TextToken.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Parses messages on a worker thread of its own and hands the tokens back on the message thread.

    Threading: parseAsync may be called from any thread; tasks run first in, first out on the one
    worker; callbacks run on the message thread and only while the service still exists. The
    destructor lets the worker finish the queued tasks, then joins it; their callbacks are dropped. */
class MarkdownParserService
{
public:
    using Callback = std::function<void (std::vector<TextToken>)>;

    struct Task
    {
        juce::String text;
        bool isUserMessage = false;
        Callback callback;
    };

    MarkdownParserService();
    ~MarkdownParserService();

    /** Queues a whole-message parse; callback receives the tokens on the message thread. */
    void parseAsync (const juce::String& text, bool isUserMessage, Callback callback);

private:
    void run();

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Task> queue;
    bool stopRequested = false;
    SharedAliveFlag alive = makeAliveFlag();
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (MarkdownParserService)
};
