#pragma once

#include "analysis/AsyncAudioAnalyzer.h"
#include "base/SharedWorkerServices.h"
#include "plugin/chat/MemoryMarkerFilter.h"
#include "plugin/chat/PendingChatRequest.h"
#include "plugin/chat/SendRateLimiter.h"
#include "plugin/chat/ChatTurnView.h"
#include "plugin/chat/TurnRequestAssembler.h"
#include "plugin/chat/TurnSummaries.h"
#include "plugin/PluginProcessor.h"
#include "store/ConversationManager.h"

#include <functional>
#include <memory>
#include <optional>

/** The chat window's side of a turn, from Send to the saved answer: it stores the user's turn,
    waits for the mix's analysis, assembles the request, streams the answer into the
    conversation, finalises and saves it, asks for titles and memory summaries, retries after
    network trouble, stops, continues a cut-off answer, and edits an earlier message.

    It decides; the window shows. Everything the window must do goes through View, so the whole
    pipeline runs (and is tested) without a display.

    Threading: message thread only. The processor's callbacks arrive there; each carries the
    request id it belongs to and does nothing unless that request is still the active one and
    this controller still exists (its alive flag). Waiting for an analysis, hashing files and
    retry delays never block: they continue from posted calls or the scheduler. */
class ChatTurnController
{
public:
    /** What one send carries: the conversation it goes to and what was typed and attached. */
    struct TurnInput
    {
        juce::String conversationId;
        juce::String text;
        juce::StringArray imagePaths;
        juce::String audioPath;
        Tonehaven::AsyncAudioAnalyzer::Job audioJob;
        juce::StringArray otherFileNames;
    };

    /** What the pipeline needs beside what a window shows: where the conversation is kept and
        which one is shown. */
    class View : public ChatTurnView
    {
    public:
        virtual void markDirty() = 0;
        /** Saves the store now; false when a file could not be written (still dirty). */
        virtual bool saveNow() = 0;
        virtual juce::String currentConversationId() const = 0;
    };

    /** Runs fn after delayMs on the message thread (tests pass one that runs on demand). */
    using Scheduler = std::function<void (int delayMs, std::function<void()> fn)>;
    /** Milliseconds from any fixed origin, for the rate limit and the dirty marks. */
    using Clock = std::function<juce::uint32()>;

    static constexpr int analysisWaitMs = 5000;
    static constexpr int analysisPollMs = 25;
    static constexpr juce::uint32 streamingDirtyIntervalMs = 10000;
    static constexpr int thinkingTickMs = 500;

    ChatTurnController (TonehavenAudioProcessor& processor, ConversationManager& store, View& view,
                        Scheduler scheduler = {}, Clock clock = {});
    ~ChatTurnController();

    //==============================================================================
    /** The checks before a send collects its input: hides Retry, and is false while a turn
        runs or (with the warning shown) when the send comes too soon. */
    bool prepareSend();
    /** Stores the user's turn and starts its request. Nothing when there is nothing to send. */
    void send (TurnInput input);
    void dispatchPendingChatRequest (const PendingChatRequest& request, juce::uint64 requestId);
    void cancelAIResponse();
    void retryLastChatRequest();
    void scheduleAutoRetry (int delayMs, juce::uint64 requestId);
    void cancelPendingAutoRetry();
    void resetAutoRetryState();
    void showThinkingIndicator();
    void hideThinkingIndicator();
    void appendToStreamingMessage (const juce::String& conversationId, const juce::String& fragment);
    void finalizeStreamingMessage (const juce::String& conversationId);
    juce::String filterAudioMemoryChunkForDisplay (const juce::String& fragment) { return memoryFilter.filter (fragment); }
    void requestTitleGeneration (const juce::String& id, const juce::String& context);
    /** Enters edit mode for a user message of the current conversation; false otherwise. */
    bool populateInputBarForEdit (const juce::String& text, int conversationIndex);
    bool replaceMessageAtIndex (const juce::String& id, int index, const juce::String& text);
    void removeMessagesAfterIndex (const juce::String& id, int index);
    /** False (and the warning shown) when the send comes too soon. */
    bool checkRateLimit();
    /** Called by the window's timer while thinking (every thinkingTickMs). */
    void advanceThinkingDots();

    //==============================================================================
    bool isGenerating() const noexcept            { return generating; }
    bool isBusy() const noexcept                  { return generating || activeRequestId != 0; }
    juce::uint64 getActiveRequestId() const noexcept { return activeRequestId; }
    const PendingChatRequest& getLastRequest() const noexcept { return lastRequest; }
    int getAutoRetryCount() const noexcept        { return autoRetryCount; }
    bool isAutoRetryPending() const noexcept      { return autoRetryPending; }
    int getRetryChipIndex() const noexcept        { return retryChipIndex; }
    const juce::String& getRetryErrorText() const noexcept { return retryErrorText; }
    bool isEditingMessage() const noexcept        { return editing; }
    int getEditMessageIndex() const noexcept      { return editMessageIndex; }
    void leaveEditMode();
    int getThinkingDots() const noexcept          { return thinkingDots; }
    const juce::String& getThinkingConversationId() const noexcept { return thinkingConversationId; }

private:
    struct TurnInProgress;

    void continueAfterHashes (std::shared_ptr<TurnInProgress> turn);
    void waitForAnalysis (Tonehaven::AsyncAudioAnalyzer::Job job, juce::uint64 requestId, int waitedMs,
                          std::function<void (const Tonehaven::AudioMeasurements*)> then);
    void finishTurn (std::shared_ptr<TurnInProgress> turn, const Tonehaven::AudioMeasurements* measurements);

    void showThinking (const juce::String& conversationId, bool withPlaceholder);
    void onChunk (juce::uint64 requestId, const juce::String& fragment);
    void onComplete (juce::uint64 requestId);
    void onError (juce::uint64 requestId, const juce::String& message);
    bool isActive (juce::uint64 requestId) const noexcept { return requestId != 0 && requestId == activeRequestId; }
    juce::uint64 takeNextRequestId() noexcept { return nextRequestId++; }
    void hideRetryChip();
    void after (int delayMs, std::function<void()> fn);

    TonehavenAudioProcessor& processor;
    ConversationManager& store;
    View& view;
    Scheduler scheduler;
    Clock clock;
    SendRateLimiter rateLimiter;
    TurnSummaries summaries;

    bool generating = false;
    bool continuationDispatch = false;
    juce::uint64 nextRequestId = 1, activeRequestId = 0;
    juce::String streamedTextSoFar;
    bool firstChunkSeen = false;
    juce::String thinkingConversationId;
    int thinkingDots = 0;
    juce::uint32 lastDirtyMarkMs = 0;

    int autoRetryCount = 0;
    bool autoRetryPending = false;
    juce::uint64 autoRetryRequestId = 0;
    int reachabilityListenerId = -1;

    bool editing = false;
    int editMessageIndex = -1;
    juce::String editConversationId;

    MemoryMarkerFilter memoryFilter;
    juce::String pendingAudioMemoryText;
    PendingChatRequest lastRequest;
    int retryChipIndex = -1;
    juce::String retryErrorText;

    int titleMakerHandle = 0;

    SharedAliveFlag alive = makeAliveFlag();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();

    JUCE_DECLARE_NON_COPYABLE (ChatTurnController)
};
