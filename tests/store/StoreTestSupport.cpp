/*
 * Helpers shared by the store tests. They read a conversation back from the profile's store folder
 * through a fresh manager, record listener events while counting those that arrive off the message
 * thread, provide small file utilities, and run the store helper executable as its own process.
 * runStoreHelper builds on startStoreHelper, reading all of the output before it waits for the
 * exit code.
 */
#include "store/StoreTestSupport.h"

#include "store/PlatformPaths.h"

#include <juce_events/juce_events.h>
#include <sys/stat.h>

namespace storetest
{
juce::String messagesOnDisk (const juce::String& id)
{
    // A new manager loads only what the folder holds, so nothing a live manager keeps in memory
    // shows up here.
    ConversationManager reread;
    reread.loadFromStore (PlatformPaths::conversationStoreDir(), {});
    juce::StringArray lines;
    for (auto& m : reread.getMessageHistory (id))
        lines.add (m.role + ": " + m.content);
    return lines.joinIntoString ("\n");
}

void RecordingListener::record (const juce::String& event)
{
    // With no MessageManager at all, existsAndIsCurrentThread is also false, so such a call counts
    // as off-thread too.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++offThreadCalls;
    events.add (event);
}

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // The text is written as UTF-8 with no byte-order mark and with "\n" line endings.
    file.replaceWithText (text, false, false, "\n");
}

juce::StringArray fileNamesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Sorting with ignoreCase false puts names in case-sensitive order.
    names.sort (false);
    return names;
}

unsigned long long inodeOf (const juce::File& file)
{
    struct stat info {};
    // A failing stat, as for a missing file, gives 0.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned long long) info.st_ino : 0;
}

std::unique_ptr<juce::ChildProcess> startStoreHelper (const juce::StringArray& args)
{
    juce::StringArray command { juce::File (TONEHAVEN_TEST_HELPERS_DIR).getChildFile ("tonehaven_store_helper").getFullPathName() };
    command.addArray (args);
    auto process = std::make_unique<juce::ChildProcess>();
    // A helper that cannot start gives nullptr, which runStoreHelper turns into -1.
    if (! process->start (command))
        return nullptr;
    return process;
}

int runStoreHelper (const juce::StringArray& args, juce::String* output)
{
    auto process = startStoreHelper (args);
    if (process == nullptr)
        return -1;
    // The output is read to its end before the wait, so the helper is not left blocked writing
    // into a pipe nobody drains.
    auto text = process->readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    // A helper still running after 60 s gives -1, the same as one that never started.
    if (! process->waitForProcessToFinish (60000))
        return -1;
    return (int) process->getExitCode();
}
}
