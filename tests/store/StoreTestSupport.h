#pragma once

#include "store/ConversationManager.h"

#include <memory>

namespace storetest
{
    /** A clock the test moves by hand. Copies share one time. */
    struct ManualClock
    {
        std::shared_ptr<juce::int64> time = std::make_shared<juce::int64> (1700000000000LL);

        ConversationManager::Clock function() const
        {
            auto t = time;
            return [t] { return *t; };
        }
        void set (juce::int64 ms) const { *time = ms; }
        juce::int64 advance (juce::int64 ms = 1) const { return *time += ms; }
    };

    /** Remembers every notification as a line of text and checks it arrives on the message thread. */
    class RecordingListener : public ConversationManager::Listener
    {
    public:
        juce::StringArray events;
        int offThreadCalls = 0;

        void conversationCreated (const juce::String& id) override               { record ("created " + id); }
        void conversationDeleted (const juce::String& id) override               { record ("deleted " + id); }
        void messageAdded (const juce::String& id, const ConversationManager::Message& m) override
        {
            record ("message " + id + " " + m.role + ": " + (m.hasDisplayContent ? m.displayContent : m.content));
        }
        void conversationsCleared() override                                     { record ("cleared"); }
        void conversationTitleChanged (const juce::String& id, const juce::String& t) override { record ("title " + id + " " + t); }
        /** Records title requests among the events. */
        void recordTitleRequests (ConversationManager& manager)
        {
            manager.onTitleNeeded = [this] (const juce::String& id, const juce::String& c) { record ("generate " + id + " " + c); };
        }

    private:
        void record (const juce::String& event);
    };

    /** The conversation's messages as the profile's store folder holds them on disk, a line
        "role: content" each. */
    juce::String messagesOnDisk (const juce::String& id);

    /** Writes text (UTF-8) to file, creating folders. */
    void writeText (const juce::File& file, const juce::String& text);

    /** The names of the files directly inside dir, sorted. */
    juce::StringArray fileNamesIn (const juce::File& dir);

    /** The inode number of file, or 0; a file replaced atomically gets a new one. */
    unsigned long long inodeOf (const juce::File& file);

    /** Runs the store helper executable with args; returns its exit code and fills output. */
    int runStoreHelper (const juce::StringArray& args, juce::String* output = nullptr);

    /** The store helper executable, started as its own process. */
    std::unique_ptr<juce::ChildProcess> startStoreHelper (const juce::StringArray& args);
}
