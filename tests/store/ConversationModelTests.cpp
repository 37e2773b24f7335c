/*
 * Tests the in-memory side of ConversationManager: creating, choosing and deleting conversations,
 * adding and editing messages, titles, paging, the last mode and listener calls. The fixture
 * registers a RecordingListener before each test; it logs each event as a string such as "created
 * <id>" or "message <id> role: text", and also logs title requests as "generate" events. TearDown
 * then checks that no callback came on another thread. A ManualClock supplies the time, so
 * timestamps and lastModified can be compared exactly. Only the last test touches disk, to show
 * how placeholders at the end are treated on save.
 */
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using storetest::ManualClock;
using storetest::RecordingListener;

namespace
{
    class ConversationModel : public ::testing::Test
    {
    protected:
        // The listener is added before any call, so every event of the test is recorded.
        void SetUp() override      { manager.addListener (&listener); listener.recordTitleRequests (manager); }
        // Runs after every test: each callback must have come on the expected thread.
        void TearDown() override   { EXPECT_EQ (listener.offThreadCalls, 0); }

        ManualClock clock;
        // Declared after clock because its initializer calls clock.function().
        ConversationManager manager { clock.function() };
        RecordingListener listener;
    };
}

TEST_F (ConversationModel, CreatingConversationsAndTheCurrentOne)
{
    auto first = manager.createConversation ({});
    auto second = manager.createConversation ("Drums");

    // Ids are 32 lowercase hex digits.
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));
    EXPECT_NE (first, second);
    // The first conversation created becomes current, and a later one does not take its place.
    EXPECT_EQ (manager.getCurrentConversationId(), first);

    auto* c = manager.findConversationById (first);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->title, "New Conversation");
    EXPECT_TRUE (c->hasDefaultTitle);
    // A new conversation has nothing on disk, so it counts as loaded from the start.
    EXPECT_TRUE (c->messagesLoaded);
    EXPECT_EQ (c->createdTime, *clock.time);
    EXPECT_FALSE (manager.findConversationById (second)->hasDefaultTitle);

    // An unknown id is ignored and the current conversation stays as it was.
    manager.setCurrentConversation ("no such id");
    EXPECT_EQ (manager.getCurrentConversationId(), first);
    manager.setCurrentConversation (second);
    EXPECT_EQ (manager.getCurrentConversationId(), second);

    EXPECT_EQ (listener.events, (juce::StringArray { "created " + first, "created " + second }));
}

TEST_F (ConversationModel, MessageForUnknownIdStartsANewConversation)
{
    // The unknown id is not used as given: a new conversation with a fresh id gets the message.
    manager.addMessage ("missing", "user", "hello");

    auto all = manager.getAllConversations();
    ASSERT_EQ (all.size(), 1u);
    EXPECT_NE (all[0]->id, "missing");
    EXPECT_EQ (all[0]->title, "New Conversation");
    ASSERT_EQ (all[0]->messages.size(), 1);
    EXPECT_EQ (all[0]->messages[0].content, "hello");
    EXPECT_EQ (all[0]->messages[0].timestamp, *clock.time);
    EXPECT_EQ (listener.events, (juce::StringArray { "created " + all[0]->id, "message " + all[0]->id + " user: hello" }));
}

TEST_F (ConversationModel, ThinkingPlaceholderIsReplacedOnlyWhenItIsTheLastAnswer)
{
    auto id = manager.createConversation ({});
    manager.addMessage (id, "user", "q1");
    manager.addMessage (id, "assistant", "thinking");
    // The system message after the placeholder does not stop the replacement below.
    manager.addMessage (id, "system", "imagememory://{}");

    clock.advance (5);
    EXPECT_TRUE (manager.replaceLastThinkingWithResponse (id, "answer"));
    // Index 1 is the "thinking" message, now holding the answer.
    auto& answer = manager.getMessageHistory (id).getReference (1);
    EXPECT_EQ (answer.content, "answer");
    EXPECT_TRUE (answer.hasDisplayContent);
    // The replacement counts as a change, so lastModified moves to the current time.
    EXPECT_EQ (manager.findConversationById (id)->lastModified, *clock.time);

    // An earlier placeholder does not count once a real answer follows it.
    manager.addMessage (id, "assistant", "thinking");
    manager.addMessage (id, "assistant", "second answer");
    const auto before = manager.getMessageHistory (id);
    // The last assistant message is a real answer, so nothing is replaced; an unknown id also
    // returns false.
    EXPECT_FALSE (manager.replaceLastThinkingWithResponse (id, "x"));
    EXPECT_FALSE (manager.replaceLastThinkingWithResponse ("unknown", "x"));
    EXPECT_EQ (manager.getMessageHistory (id).size(), before.size());
    EXPECT_EQ (manager.getMessageHistory (id).getLast().content, "second answer");
}

TEST_F (ConversationModel, StreamedTextIsAppendedToTheLastAnswer)
{
    auto id = manager.createConversation ({});
    // With no assistant message there is nothing to append to.
    EXPECT_FALSE (manager.appendToLastAssistantMessage (id, "x"));

    manager.addMessage (id, "assistant", "Hel");
    manager.addMessage (id, "user", "later question");
    // The text goes to the last assistant message even though a user message follows it.
    EXPECT_TRUE (manager.appendToLastAssistantMessage (id, "lo"));

    const auto& m = manager.getMessageHistory (id)[0];
    EXPECT_EQ (m.content, "Hello");
    EXPECT_EQ (m.displayContent, "Hello");
    EXPECT_TRUE (m.hasDisplayContent);
    // The listener is told about the whole text, not just the appended part.
    EXPECT_EQ (listener.events.strings.getLast(), "message " + id + " assistant: Hello");
}

TEST_F (ConversationModel, TitleRequestsFollowAnswersUntilATitleIsSet)
{
    auto id = manager.createConversation ({});
    manager.addMessage (id, "user", "How do I glue a drum bus?");
    manager.addMessage (id, "assistant", "thinking about it");
    manager.addMessage (id, "assistant", "thinking");
    // No title request after these three messages.
    EXPECT_EQ (listener.events.indexOf ("generate " + id + " How do I glue a drum bus?"), -1);

    EXPECT_TRUE (manager.replaceLastThinkingWithResponse (id, "Use a bus compressor."));
    manager.addMessage (id, "assistant", "More detail.");
    int requests = 0;
    for (const auto& e : listener.events)
        requests += e == "generate " + id + " How do I glue a drum bus?" ? 1 : 0;
    // The replaced answer and the next answer each ask again while no title is set: two requests.
    EXPECT_EQ (requests, 2);

    manager.updateConversationTitle (id, "Drum bus glue", true);
    listener.events.clear();
    manager.addMessage (id, "assistant", "Even more.");
    // Once a title is set, answers raise only the message event.
    EXPECT_EQ (listener.events, (juce::StringArray { "message " + id + " assistant: Even more." }));
}

TEST_F (ConversationModel, FallbackTitleWaitsUntilApplied)
{
    auto id = manager.createConversation ({});
    // Nothing has prepared a fallback title yet.
    EXPECT_FALSE (manager.applyFallbackTitle (id));

    const auto created = manager.findConversationById (id)->lastModified;
    clock.advance (10);
    // The first user message prepares a fallback title but does not show it.
    manager.addMessage (id, "user", "What is parallel compression and when should I use it on vocals?");
    auto* c = manager.findConversationById (id);
    EXPECT_EQ (c->title, "New Conversation");
    // Whole words are kept up to "should", then " ..." is added.
    EXPECT_EQ (c->fallbackTitle, "What is parallel compression and when should ...");

    const auto modified = c->lastModified;
    EXPECT_GT (modified, created);
    clock.advance (10);
    EXPECT_TRUE (manager.applyFallbackTitle (id));
    EXPECT_EQ (c->title, "What is parallel compression and when should ...");
    EXPECT_TRUE (c->hasDefaultTitle);
    // Showing the fallback title does not move lastModified.
    EXPECT_EQ (c->lastModified, modified);
    EXPECT_FALSE (manager.applyFallbackTitle (id)); // already showing
    EXPECT_EQ (listener.events.strings.getLast(), "title " + id + " What is parallel compression and when should ...");

    manager.updateConversationTitle (id, "Vocal compression", false);
    manager.addMessage (id, "user", "Another question entirely");
    // A later message does not replace the fallback title already prepared.
    EXPECT_EQ (c->fallbackTitle, "What is parallel compression and when should ...");
    // After a typed title the fallback is never shown.
    EXPECT_FALSE (manager.applyFallbackTitle (id));
}

TEST_F (ConversationModel, DeletingAndClearingLeaveTombstones)
{
    auto a = manager.createConversation ({});
    auto b = manager.createConversation ({});
    auto c = manager.createConversation ({});

    clock.set (2000);
    EXPECT_TRUE (manager.deleteConversation (a));
    EXPECT_FALSE (manager.deleteConversation (a));
    EXPECT_EQ (manager.getCurrentConversationId(), ""); // no other conversation is chosen
    EXPECT_EQ (manager.findConversationById (a), nullptr);
    EXPECT_TRUE (manager.getMessageHistory (a).isEmpty());

    clock.set (3000);
    // Clearing gives every remaining conversation a tombstone at the clearing time, while a keeps
    // its own from 2000.
    manager.clearAllConversations();
    EXPECT_TRUE (manager.getAllConversations().empty());
    const std::map<juce::String, juce::int64> expected { { a, 2000 }, { b, 3000 }, { c, 3000 } };
    EXPECT_EQ (manager.getDeletedTombstones(), expected);
    EXPECT_EQ (listener.events.strings.getLast(), "cleared");
    EXPECT_TRUE (listener.events.contains ("deleted " + a));
}

TEST_F (ConversationModel, ConversationsAreListedNewestFirst)
{
    auto a = manager.createConversation ("a");
    clock.advance();
    auto b = manager.createConversation ("b");
    clock.advance();
    auto c = manager.createConversation ("c");
    clock.advance();
    manager.addMessage (a, "user", "bump");
    clock.advance();
    // Adding a message moves a to the front; changing a title does not move c.
    manager.updateConversationTitle (c, "typed by the user", false); // does not reorder

    std::vector<juce::String> order;
    for (auto* conversation : manager.getAllConversations())
        order.push_back (conversation->id);
    EXPECT_EQ (order, (std::vector<juce::String> { a, c, b }));
}

TEST_F (ConversationModel, PaginatedHistory)
{
    auto id = manager.createConversation ({});
    for (int i = 0; i < 5; ++i)
        manager.addMessage (id, "user", juce::String (i));

    struct Case { int start, count; juce::String expected; };
    // A count of -1 means up to the end, a count past the end is cut short, and a count of 0 or
    // -2, a negative start, or a start at the end all give nothing.
    const Case cases[] = {
        { 0, -1, "01234" }, { 1, 2, "12" }, { 3, 10, "34" }, { 4, -1, "4" },
        { 0, 0, "" }, { 2, -2, "" }, { -1, 2, "" }, { 5, 1, "" },
    };
    for (const auto& c : cases)
    {
        juce::String got;
        for (const auto& m : manager.getMessageHistoryPaginated (id, c.start, c.count))
            got << m.content;
        EXPECT_EQ (got, c.expected) << "start " << c.start << " count " << c.count;
    }
    // An unknown id gives an empty page.
    EXPECT_TRUE (manager.getMessageHistoryPaginated ("unknown", 0, -1).isEmpty());
}

TEST_F (ConversationModel, LastModeIsKeptOnlyForRealValues)
{
    // An empty mode or an empty id is ignored, so "deep" stays.
    manager.setLastMode ("id", "deep");
    manager.setLastMode ("id", "");
    manager.setLastMode ("", "fast");
    EXPECT_EQ (manager.getLastMode ("id"), "deep");
    EXPECT_EQ (manager.getLastMode ("other"), "");
}

TEST_F (ConversationModel, ListenersAddedOnceAndMayLeaveDuringACallback)
{
    struct Leaver : RecordingListener
    {
        ConversationManager* owner = nullptr;
        void conversationCreated (const juce::String& id) override
        {
            RecordingListener::conversationCreated (id);
            // The listener removes itself during its own callback; the manager must cope with
            // that.
            owner->removeListener (this);
        }
    } leaver;
    leaver.owner = &manager;

    // listener was already added in SetUp, so it must still get each event only once.
    manager.addListener (&listener); // a second add has no effect
    manager.addListener (&leaver);
    auto a = manager.createConversation ({});
    auto b = manager.createConversation ({});

    EXPECT_EQ (listener.events, (juce::StringArray { "created " + a, "created " + b }));
    // After removing itself, leaver gets no further events.
    EXPECT_EQ (leaver.events, (juce::StringArray { "created " + a }));
    EXPECT_EQ (leaver.offThreadCalls, 0);
}

TEST_F (ConversationModel, PlaceholdersLeftAtTheEndOfASavedConversationAreDropped)
{
    testsupport::TempDir dir;
    auto id = manager.createConversation ({});
    manager.addMessage (id, "user", "q");
    manager.addMessage (id, "assistant", "thinking");
    manager.addMessage (id, "assistant", "thinking");
    // The store is the temporary folder itself.
    ASSERT_TRUE (manager.saveToStore (dir.path()));

    ConversationManager reader;
    reader.loadFromStore (dir.path(), {});
    const auto& history = reader.getMessageHistory (id);
    // Both "thinking" placeholders at the end are dropped on the way to disk or back, so only the
    // question is left.
    ASSERT_EQ (history.size(), 1);
    EXPECT_EQ (history[0].content, "q");
}
