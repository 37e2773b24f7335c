// A second plug-in instance in its own process, for the tests of the shared conversation store.
//
//   create <dir> <text>              a new conversation with one user message; prints its id
//   append <dir> <id> <text>         adds a user message to a conversation
//   delete <dir> <id>                deletes a conversation
//   loop <dir> <tag> <count>         count times: load, new conversation "<tag> <i>" with one message, save
//   try-lock                         prints "locked" or "busy" for the store's inter-process lock
//
// Every store command loads the store first and saves at the end; the exit code is 0 when every
// save succeeded.

#include "store/ConversationManager.h"
#include "store/InterProcessFileLock.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    int run (const juce::StringArray& args)
    {
        const auto& command = args[0];

        if (command == "try-lock")
        {
            InterProcessFileLock lock (InterProcessFileLock::fileForName (ConversationManager::storeLockName), false);
            std::cout << (lock.isLocked() ? "locked" : "busy") << std::endl;
            return 0;
        }

        const juce::File dir (args[1]);
        ConversationManager manager;
        manager.loadFromStore (dir, {});

        if (command == "create")
        {
            auto id = manager.createConversation ({});
            manager.addMessage (id, "user", args[2]);
            std::cout << id << std::endl;
        }
        else if (command == "append")
        {
            manager.addMessage (args[2], "user", args[3]);
        }
        else if (command == "delete")
        {
            if (! manager.deleteConversation (args[2]))
                return 2;
        }
        else if (command == "loop")
        {
            for (int i = 0; i < args[3].getIntValue(); ++i)
            {
                manager.loadFromStore (dir, {});
                auto id = manager.createConversation (args[2] + " " + juce::String (i));
                manager.addMessage (id, "user", args[2] + " message " + juce::String (i));
                if (! manager.saveToStore (dir))
                    return 1;
            }
            return 0;
        }
        else
        {
            return 3;
        }

        return manager.saveToStore (dir) ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args.isEmpty() ? 3 : run (args);
}
