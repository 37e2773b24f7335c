#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

/** Every conversation of the chat window, in memory and on disk.

    Threading: all operations run on the message thread and notify listeners synchronously
    there. Reading and writing files takes a mutex shared by every manager in the process
    (message files are read under it); saving and migrating also take an inter-process lock on
    the store, so several plug-in instances in one or many hosts can share one folder. The
    store is saved by a merge with what the other instances wrote (see saveToStore). */
class ConversationManager
{
public:
    /** One stored message; copied by value. */
    struct Message
    {
        juce::String role;
        /** The full text as sent to or received from the service. */
        juce::String content;
        /** Shown instead of content while an answer streams; never saved. */
        juce::String displayContent;
        /** Milliseconds since 1970-01-01 UTC. */
        juce::int64 timestamp = 0;
        /** True once displayContent is in use; never saved. */
        bool hasDisplayContent = false;
        /** Who wrote an answer, as the service said ("Local advisor", "model: <name>"); shown
            under it, never saved. */
        juce::String answeredBy;

        /** Who made the message. Attachment and memory prefixes ("image://", "audio://",
            "imagememory://" ...) are honoured only on records the program wrote itself; text a
            user typed or a model answered that merely starts the same way is just text. */
        enum class Origin : juce::uint8
        {
            unknown, // read from a file written before the origin was kept
            typed,   // typed by the user or answered by the model
            program  // an attachment or memory record made by the program
        };
        Origin origin = Origin::typed;

        /** True for program records and for messages of older files, which are read as before. */
        bool mayBeRecord() const noexcept { return origin != Origin::typed; }
    };

    struct Conversation
    {
        /** 32 lower-case hexadecimal digits. */
        juce::String id;
        juce::String title;
        /** Oldest first; empty until messagesLoaded. */
        juce::Array<Message> messages;
        juce::int64 createdTime = 0;
        /** Orders the sidebar and decides which instance's copy wins a merge. */
        juce::int64 lastModified = 0;
        /** False for a conversation known only from the index until its file is read. */
        bool messagesLoaded = false;
        /** True while the title is empty or the default; only then are titles made for it. */
        bool hasDefaultTitle = true;
        /** A locally made title waiting to be applied; never saved. */
        juce::String fallbackTitle;
    };

    /** What this instance knows the message file on disk to hold. */
    struct SavedState
    {
        juce::int64 lastModified = 0;
        /** -1 when unknown. */
        int messageCount = 0;
    };

    /** Called on the message thread, in the order listeners were added. A listener may remove
        itself during a callback. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void conversationCreated (const juce::String& id) = 0;
        virtual void conversationDeleted (const juce::String& id) = 0;
        /** Also called when an existing message changed (text appended, placeholder replaced). */
        virtual void messageAdded (const juce::String& id, const Message& message) = 0;
        virtual void conversationsCleared() = 0;
        virtual void conversationTitleChanged (const juce::String& id, const juce::String& newTitle) = 0;
    };

    /** Called on the message thread when a conversation with the default title has something to
        title it from; whoever makes titles sets it and answers with updateConversationTitle or
        applyFallbackTitle. */
    std::function<void (const juce::String& id, const juce::String& titleContext)> onTitleNeeded;

    /** Several chat sessions can share one store: each registers how it makes titles, and a
        conversation needing one goes to the newest registered (onTitleNeeded, when set, first).
        Returns a handle for removeTitleMaker. */
    using TitleMaker = std::function<void (const juce::String& id, const juce::String& titleContext)>;
    int addTitleMaker (TitleMaker maker);
    void removeTitleMaker (int handle);

    /** Milliseconds since 1970-01-01 UTC. */
    using Clock = std::function<juce::int64()>;

    /** The content of the assistant placeholder shown while an answer is awaited. */
    static constexpr const char* thinkingPlaceholder = "thinking";

    /** Conversations stamped with clock (the system clock when none is given). */
    explicit ConversationManager (Clock clock = {});
    ~ConversationManager();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Creates an empty conversation (titled "New Conversation" when title is empty); it becomes
        current only when it is the only one. Returns its id. */
    juce::String createConversation (const juce::String& title);

    /** Appends a message stamped now. An unknown id gets a new conversation (with a new id). */
    void addMessage (const juce::String& id, const juce::String& role, const juce::String& content,
                     Message::Origin origin = Message::Origin::typed);

    /** Does not read the message file. */
    Conversation* findConversationById (const juce::String& id) const;
    /** Reads the message file when needed. */
    Conversation* getConversation (const juce::String& id);
    /** Reads the message file when needed; an empty array for an unknown id. */
    const juce::Array<Message>& getMessageHistory (const juce::String& id);
    /** count messages from start (-1: all to the end); empty when start is out of range. */
    juce::Array<Message> getMessageHistoryPaginated (const juce::String& id, int start, int count);
    /** Newest first by lastModified; equal times have no defined order. Reads no files. */
    std::vector<Conversation*> getAllConversations() const;

    /** Replaces the "thinking" placeholder when it is the last assistant message. */
    bool replaceLastThinkingWithResponse (const juce::String& id, const juce::String& response);
    /** Appends streamed text to the last assistant message. */
    bool appendToLastAssistantMessage (const juce::String& id, const juce::String& text);

    /** Appends a streamed fragment to the last assistant message (content and display text)
        without notifying listeners: the chat view shows streaming text itself, and a reload per
        fragment would cost more than the fragment. */
    bool appendStreamedText (const juce::String& id, const juce::String& text);

    /** Replaces one message's text (an edited question). False for an unknown id or index. */
    bool replaceMessageContent (const juce::String& id, int index, const juce::String& content);
    /** Removes the message at index. False for an unknown id or index. */
    bool removeMessageAt (const juce::String& id, int index);
    /** Removes every message after index. */
    void removeMessagesAfter (const juce::String& id, int index);
    /** Stamps the conversation as changed now (it moves up the list and wins merges). */
    void touch (const juce::String& id);
    /** Tells the listeners that the last message changed (a streamed answer was finished), as
        messageAdded does: every window showing the conversation, of any instance, shows it. */
    void notifyLastMessageChanged (const juce::String& id);

    /** Forgets the conversation and leaves a tombstone; its file goes at the next save. */
    bool deleteConversation (const juce::String& id);
    void clearAllConversations();

    /** A generated title touches lastModified (the conversation moves up the list); a title the
        user typed does not, and is saved through the dirty set instead. */
    void updateConversationTitle (const juce::String& id, const juce::String& title, bool touchLastModified);

    /** Ignored for an unknown id. */
    void setCurrentConversation (const juce::String& id);
    /** Empty when there is no current conversation. */
    const juce::String& getCurrentConversationId() const noexcept { return currentConversationId; }

    /** The service's answer mode last used in a conversation; kept in memory only. */
    void setLastMode (const juce::String& id, const juce::String& mode);
    juce::String getLastMode (const juce::String& id) const;

    //==============================================================================
    static juce::String generateTitleFromMessage (const juce::String& text);
    static juce::String createSmartTitle (const juce::String& text);
    static juce::String buildTitleContextFromMessages (const juce::Array<Message>& messages);

    /** Makes a local title from the first user message, to be applied if the service gives none. */
    void prepareFallbackTitle (const juce::String& id);
    /** Shows the prepared local title; the conversation keeps counting as default-titled. */
    bool applyFallbackTitle (const juce::String& id);

    /** Reads the conversation's message file once (a failed read is not retried). */
    void ensureMessagesLoaded (Conversation& conversation);

    //==============================================================================
    /** Writes changed message files and the index, merged with what other instances wrote.
        False when any file could not be written; nothing is marked saved then, so the next
        save tries again. */
    bool saveToStore (const juce::File& directory);

    /** Replaces the conversations in memory with the store's (message files are read lazily).
        Migrates legacyFile first when it is given and the store has no index yet. */
    void loadFromStore (const juce::File& directory, const juce::File& legacyFile);

    /** Converts the single-file layout of older versions; true when it did. */
    bool migrateLegacyStore (const juce::File& directory, const juce::File& legacyFile);

    /** Takes conversations whose message file is on disk but missing from the index back in. */
    void adoptUnlistedMessageFiles (const juce::File& directory);

    /** Loads every message file of the directory; used when the index is missing or damaged. */
    void rebuildFromMessageFiles (const juce::File& directory);

    /** The JSON object in file, or void; a damaged file is moved aside, never overwritten. */
    juce::var parseJsonFileOrSetAside (const juce::File& file) const;

    static juce::var conversationToVar (const Conversation& conversation);
    /** Null when value is not an object or has no id. */
    static std::unique_ptr<Conversation> conversationFromVar (const juce::var& value);
    static juce::var indexEntryToVar (const Conversation& conversation);
    /** id + ".json" when the id is a safe file name, otherwise "c-<hash>.json". */
    static juce::String messageFileNameFor (const juce::String& id);
    static juce::File messageFileFor (const juce::File& directory, const juce::String& id);

    /** Deletion times by id, as last loaded or saved. */
    const std::map<juce::String, juce::int64>& getDeletedTombstones() const noexcept { return deletedTombstones; }

    /** The mutex every manager of the process holds while it touches the store's files. */
    static std::recursive_mutex& storeMutex();
    /** The name of the inter-process lock held while saving or migrating. */
    static constexpr const char* storeLockName = "com.tonehaven.conversations.store";

private:
    struct PendingWrite
    {
        juce::String id;
        juce::int64 lastModified = 0;
        int messageCount = 0;
        juce::String text;
    };

    juce::int64 now() const;
    Conversation& addConversation (std::unique_ptr<Conversation> conversation);
    void removeAllConversations();
    void requestTitleIfDefault (Conversation& conversation);
    static Message* lastAssistantMessage (Conversation& conversation);
    std::vector<PendingWrite> collectPendingWrites() const;

    template <typename Callback>
    void notify (Callback&& callback);

    std::vector<std::unique_ptr<Conversation>> conversations;
    juce::String currentConversationId;
    juce::ListenerList<Listener> listeners;
    juce::File storeDirectory;
    std::map<juce::String, SavedState> savedStates;
    std::set<juce::String> titleDirtyIds;
    std::map<juce::String, juce::int64> deletedTombstones;
    std::unordered_map<juce::String, Conversation*> conversationsById;
    std::unordered_map<juce::String, juce::String> lastModeByConversation;
    std::vector<std::pair<int, TitleMaker>> titleMakers;
    int nextTitleMakerHandle = 1;
    static const juce::Array<Message> emptyMessageArray;

    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (ConversationManager)
};
