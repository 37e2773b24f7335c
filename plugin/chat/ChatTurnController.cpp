/*
 * Drives one chat turn, from the user's send to the stored answer. send stores the user's records
 * and text, adds the thinking placeholder and plans attachment recovery, then a worker hash job
 * runs; continueAfterHashes starts or reuses an audio analysis, waitForAnalysis polls it, and
 * finishTurn assembles and dispatches the request. Chunks, completion and errors come back through
 * callbacks tagged with a request id, and only activeRequestId is acted on, so callbacks of a
 * cancelled or replaced request are ignored. The shared alive flag stops delayed and asynchronous
 * callbacks once the controller is destroyed.
 */
#include "plugin/chat/ChatTurnController.h"

#include "base/DelayedCalls.h"
#include "base/SharedWorkerServices.h"
#include "plugin/chat/AttachmentRecovery.h"
#include "plugin/chat/AutoRetryPolicy.h"
#include "plugin/chat/TurnHashJob.h"
#include "service/NetworkReachability.h"
#include "store/MessageKind.h"

namespace
{
    // finalizeStreamingMessage strips this prefix from the front of a finished answer.
    constexpr const char* webSearchStatus = "Searching the web...\n\n";

    // Searches from the newest message. With withDisplayContent set, only an assistant message
    // still marked as streaming qualifies; returns null when nothing matches.
    ConversationManager::Message* lastAssistant (ConversationManager::Conversation& c, bool withDisplayContent)
    {
        for (int i = c.messages.size(); --i >= 0;)
        {
            auto& m = c.messages.getReference (i);
            if (m.role == "assistant" && (! withDisplayContent || m.hasDisplayContent))
                return &m;
        }
        return nullptr;
    }
}

/** A send between storing the user's turn and dispatching its request. */
struct ChatTurnController::TurnInProgress
{
    // Passed as a shared_ptr through the hash job, the analysis wait and finishTurn, so one copy
    // of the turn lives as long as the slowest step.
    TurnRequestAssembler::Turn turn;
    // Each step checks this id with isActive, so a turn that has been cancelled or replaced stops
    // at its next step.
    juce::uint64 requestId = 0;
    Tonehaven::AsyncAudioAnalyzer::Job audioJob;
    AttachmentRecovery::Plan recovery;
    // Filled by the hash job; they stay empty when the turn has nothing to hash.
    juce::String imageHash, audioHash;
};

ChatTurnController::ChatTurnController (TonehavenAudioProcessor& p, ConversationManager& s, View& v,
                                        Scheduler sched, Clock c)
    : processor (p), store (s), view (v), scheduler (std::move (sched)),
      clock (c != nullptr ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounter(); })),
      rateLimiter (clock), summaries (p, s, [this] { view.markDirty(); })
{
    // The title maker is removed again in the destructor, before the store can outlive this
    // controller.
    titleMakerHandle = store.addTitleMaker ([this] (const juce::String& id, const juce::String& context) { requestTitleGeneration (id, context); });
}

ChatTurnController::~ChatTurnController()
{
    store.removeTitleMaker (titleMakerHandle);
    // The flag goes false before the jobs are cancelled, so a hash result already queued with
    // callAsync returns without touching this object.
    alive->store (false);
    jobGroup->closeAndCancel();
    if (reachabilityListenerId >= 0)
        NetworkReachability::getInstance().removeOnlineEdgeListener (reachabilityListenerId);
}

void ChatTurnController::after (int delayMs, std::function<void()> fn)
{
    // Every delayed call goes through the alive flag, so a timer that fires after destruction does
    // nothing.
    auto guarded = [flag = alive, fn = std::move (fn)]
    {
        if (flag->load())
            fn();
    };
    if (scheduler != nullptr)
        scheduler (delayMs, std::move (guarded));
    else
        DelayedCalls::after (delayMs, std::move (guarded));
}

bool ChatTurnController::checkRateLimit()
{
    if (rateLimiter.tryAccept())
        return true;
    view.showRateLimitWarning();
    return false;
}

//==============================================================================
bool ChatTurnController::prepareSend()
{
    hideRetryChip();
    // The retry chip is hidden even when the send is refused. A rate-limit slot is consumed only
    // when the controller is not busy, because of the short-circuit.
    return ! isBusy() && checkRateLimit();
}

void ChatTurnController::send (TurnInput input)
{
    const bool nothingToSend = input.text.isEmpty() && input.imagePaths.isEmpty() && input.audioPath.isEmpty()
                               && input.otherFileNames.isEmpty();
    // In edit mode, empty text passes this check but is rejected below, after edit mode has been
    // left.
    if (isBusy() || input.conversationId.isEmpty() || (nothingToSend && ! editing))
        return;

    using Origin = ConversationManager::Message::Origin;
    const auto id = input.conversationId;
    auto turn = std::make_shared<TurnInProgress>();
    turn->turn.conversationId = id;
    turn->turn.typedText = input.text;

    if (editing)
    {
        const auto& messages = store.getMessageHistory (editConversationId);
        // An edit is valid only for the same conversation, an index in range and a user message;
        // the index is checked against the edited conversation's history.
        const bool valid = editConversationId == id && juce::isPositiveAndBelow (editMessageIndex, messages.size())
                           && messages.getReference (editMessageIndex).role == "user";
        const int index = editMessageIndex;
        // Edit mode is left before the validity check, so a refused edit still ends editing.
        leaveEditMode();
        if (! valid || input.text.isEmpty())
            return;

        replaceMessageAtIndex (id, index, input.text);
        // The edited message is replaced and everything after it is removed, so the turn restarts
        // from that message and the new answer follows it.
        removeMessagesAfterIndex (id, index);
        view.reloadConversation (id);
        view.markDirty();
        turn->turn.firstTurnMessageIndex = index;
    }
    else
    {
        // The records go in this order: images, then audio or else the other-files note, then the
        // text. The first of them lands at this index.
        turn->turn.firstTurnMessageIndex = store.getMessageHistory (id).size();
        turn->turn.imagePaths = input.imagePaths;
        turn->turn.audioPath = input.audioPath;
        turn->audioJob = input.audioJob;

        if (input.imagePaths.size() == 1)
            store.addMessage (id, "user", MessageKind::record (MessageKind::imageRecord, input.imagePaths[0]), Origin::program);
        else if (input.imagePaths.size() > 1)
            store.addMessage (id, "user", MessageKind::record (MessageKind::imagesRecord, input.imagePaths.joinIntoString (";")), Origin::program);

        if (input.audioPath.isNotEmpty())
        {
            store.addMessage (id, "user", MessageKind::record (MessageKind::audioRecord, input.audioPath), Origin::program);
            // The timestamp of the audio record just added, which ties this turn's audio to that
            // record.
            turn->turn.audioMessageTimestamp = store.getMessageHistory (id).getLast().timestamp;
        }
        else if (! input.otherFileNames.isEmpty())
        {
            store.addMessage (id, "user", MessageKind::record (MessageKind::otherFilesNote, input.otherFileNames.joinIntoString (", ")), Origin::program);
        }

        if (input.text.isNotEmpty())
            store.addMessage (id, "user", input.text);
    }

    view.clearInputAfterSend (id);
    // The placeholder is added after the user's messages, so it sits where the answer will appear.
    showThinking (id, true);
    turn->requestId = takeNextRequestId();
    // A fresh id makes any earlier request's callbacks inactive, and the automatic retry count
    // starts again from zero.
    activeRequestId = turn->requestId;
    resetAutoRetryState();

    const auto messageText = TurnRequestAssembler::messageTextFor (turn->turn);
    // The plan sees the history including this turn's own records and text.
    turn->recovery = AttachmentRecovery::plan (messageText, store.getMessageHistory (id),
                                               ! turn->turn.imagePaths.isEmpty(), turn->turn.audioPath.isNotEmpty());

    // The audio to hash is this turn's own mix, or else the earlier mix being sent again.
    const auto audioToHash = turn->turn.audioPath.isNotEmpty() ? turn->turn.audioPath : turn->recovery.reattachedAudio;
    if (turn->turn.imagePaths.isEmpty() && audioToHash.isEmpty())
        return continueAfterHashes (turn);

    auto flag = alive;
    auto* job = new TurnHashJob (turn->turn.imagePaths, audioToHash, [this, flag, turn] (juce::String images, juce::String audio)
    {
        // The hash job finishes on a worker thread; its result is moved to the message thread
        // before any state is changed.
        juce::MessageManager::callAsync ([this, flag, turn, images, audio]
        {
            if (! flag->load())
                return;
            turn->imageHash = images;
            turn->audioHash = audio;
            continueAfterHashes (turn);
        });
    });
    SharedWorkerServices::submit (job, jobGroup);
}

void ChatTurnController::continueAfterHashes (std::shared_ptr<TurnInProgress> turn)
{
    if (! isActive (turn->requestId))
        return;

    Tonehaven::AsyncAudioAnalyzer::Job job;
    // An analysis started when the file was attached is reused; otherwise a new one starts here.
    if (turn->turn.audioPath.isNotEmpty())
        job = turn->audioJob.isValid() ? turn->audioJob
                                       : Tonehaven::AsyncAudioAnalyzer::getInstance().analyzeAsync (juce::File (turn->turn.audioPath), {});
    else if (turn->recovery.reattachedAudio.isNotEmpty())
        job = Tonehaven::AsyncAudioAnalyzer::getInstance().analyzeAsync (juce::File (turn->recovery.reattachedAudio), {});
    else
        return finishTurn (turn, nullptr);

    waitForAnalysis (job, turn->requestId, 0, [this, turn] (const Tonehaven::AudioMeasurements* m) { finishTurn (turn, m); });
}

void ChatTurnController::waitForAnalysis (Tonehaven::AsyncAudioAnalyzer::Job job, juce::uint64 requestId, int waitedMs,
                                          std::function<void (const Tonehaven::AudioMeasurements*)> then)
{
    if (! isActive (requestId))
        return;
    // The job is checked before the time limit, so a result that arrives exactly at the limit is
    // still used.
    if (job.isDone())
        return then (job.result.get());
    // Once analysisWaitMs has passed, the turn goes on without measurements; each poll adds
    // analysisPollMs to waitedMs.
    if (waitedMs >= analysisWaitMs)
        return then (nullptr);

    after (analysisPollMs, [this, job, requestId, waitedMs, then]
    {
        waitForAnalysis (job, requestId, waitedMs + analysisPollMs, then);
    });
}

void ChatTurnController::finishTurn (std::shared_ptr<TurnInProgress> turn, const Tonehaven::AudioMeasurements* m)
{
    if (! isActive (turn->requestId))
        return;

    juce::String prompt, json;
    const bool ownAudio = turn->turn.audioPath.isNotEmpty();
    if (ownAudio || turn->recovery.reattachedAudio.isNotEmpty())
    {
        if (m != nullptr && m->valid)
        {
            prompt = m->toPromptBlock();
            json = m->toJsonString();
        }
        else
        {
            // The fallback text depends on whose audio it is: this turn's own file or a
            // re-attached earlier mix.
            prompt = ownAudio ? TurnRequestAssembler::measurementsUnavailable : AttachmentRecovery::reattachedAudioUnavailable;
        }
    }

    lastRequest = TurnRequestAssembler::assemble (turn->turn, store.getMessageHistory (turn->turn.conversationId),
                                                  turn->recovery, prompt, json, turn->imageHash, turn->audioHash);
    dispatchPendingChatRequest (lastRequest, turn->requestId);
}

//==============================================================================
void ChatTurnController::dispatchPendingChatRequest (const PendingChatRequest& request, juce::uint64 requestId)
{
    // Per-dispatch streaming state is reset. A continuation is used only when there is partial
    // text to continue from.
    memoryFilter.reset (request.hasAudio);
    streamedTextSoFar.clear();
    firstChunkSeen = false;
    continuationDispatch = request.isContinuation && request.partialResponse.isNotEmpty();

    const auto d = TurnRequestAssembler::dispatchFor (request);
    const auto id = request.conversationId;
    auto flag = alive;
    // Every callback checks the alive flag and carries its request id, so an older dispatch's
    // callbacks are dropped by isActive.
    processor.streamChatRequest (
        d.messageText, d.history, d.imagePaths, d.audioPaths, false,
        [this, flag, requestId] (const juce::String& s) { if (flag->load()) onChunk (requestId, s); },
        [this, flag, requestId] { if (flag->load()) onComplete (requestId); },
        [this, flag, requestId] (const juce::String& e) { if (flag->load()) onError (requestId, e); },
        d.measurementsPrompt, store.getLastMode (id),
        [this, flag, id] (const juce::String& mode) { if (flag->load()) store.setLastMode (id, mode); });
}

void ChatTurnController::onChunk (juce::uint64 requestId, const juce::String& fragment)
{
    if (fragment.isEmpty() || ! isActive (requestId))
        return;

    const auto id = lastRequest.conversationId;
    // The first chunk decides which message receives the stream; later chunks only append to it.
    if (! firstChunkSeen)
    {
        firstChunkSeen = true;
        auto* conversation = store.getConversation (id);
        // If the conversation has been deleted, firstChunkSeen is already set, so later chunks go
        // straight to appendStreamedText, and storing them fails there.
        if (conversation == nullptr)
            return;

        if (continuationDispatch)
        {
            // A continuation streams into the existing answer, which is marked as streaming with
            // its current text kept as display content.
            if (auto* m = lastAssistant (*conversation, false))
            {
                m->hasDisplayContent = true;
                m->displayContent = m->content;
            }
        }
        else if (! store.replaceLastThinkingWithResponse (id, {}))
        {
            store.addMessage (id, "assistant", {});
            if (auto* m = lastAssistant (*store.getConversation (id), false))
                m->hasDisplayContent = true;
        }
        if (id == view.currentConversationId())
            view.reloadConversation (id);
    }

    appendToStreamingMessage (id, fragment);
    // The raw text is kept unfiltered, so the memory block can be extracted from it when the
    // answer finishes.
    streamedTextSoFar += fragment;
}

void ChatTurnController::appendToStreamingMessage (const juce::String& id, const juce::String& fragment)
{
    // The stored answer gets only what may be shown: a memory block never reaches the file, not
    // even in a save made while the answer is still streaming.
    const auto display = filterAudioMemoryChunkForDisplay (fragment);
    // A fragment held back by the memory filter shows up as empty display text, and nothing is
    // stored for it.
    if (display.isEmpty() || ! store.appendStreamedText (id, display))
        return;

    const auto now = clock();
    // Dirty marks are limited: one is made when lastDirtyMarkMs is 0 or when at least
    // streamingDirtyIntervalMs has passed since the last mark; appends in between only change the
    // store in memory.
    if (lastDirtyMarkMs == 0 || now - lastDirtyMarkMs >= streamingDirtyIntervalMs)
    {
        lastDirtyMarkMs = now;
        view.markDirty();
    }

    // A bubble that cannot take the text gets a scheduled redraw instead.
    if (id == view.currentConversationId() && ! view.appendToStreamingBubble (display))
        view.scheduleStreamingUIUpdate();
}

void ChatTurnController::finalizeStreamingMessage (const juce::String& id)
{
    auto* conversation = store.getConversation (id);
    // Only an answer still marked as streaming is finalized; otherwise the message is null and
    // only the view-side reset below runs.
    auto* message = conversation != nullptr ? lastAssistant (*conversation, true) : nullptr;
    if (message != nullptr)
    {
        if (memoryFilter.isActive())
        {
            // Text the filter was still holding back is visible text, so it is added to the stored
            // answer and to the bubble.
            const auto held = memoryFilter.flush();
            if (held.isNotEmpty())
            {
                message->content += held;
                if (id == view.currentConversationId())
                    view.appendToStreamingBubble (held);
            }

            juce::String visible, memory;
            // The memory block is taken from the raw streamed text and saved for onComplete.
            // Trimming removes whitespace left where the block was.
            if (MemoryMarkerFilter::extract (streamedTextSoFar, visible, memory))
            {
                pendingAudioMemoryText = memory;
                message->content = message->content.trimEnd();
            }
        }

        // Clearing the streaming flag means lastAssistant with withDisplayContent set no longer
        // finds this answer.
        message->hasDisplayContent = false;
        message->displayContent.clear();
        if (message->content.startsWith (webSearchStatus))
            message->content = message->content.substring (juce::String (webSearchStatus).length());
        store.touch (id);
    }

    // The filter and the bubble are reset even when no answer was found, so the view never stays
    // in streaming state.
    memoryFilter.reset (false);
    view.finalizeStreamingBubble();
    if (message != nullptr)
        store.notifyLastMessageChanged (id);
    // An immediate save is tried first; if it fails, the store is marked dirty so it is saved
    // later.
    if (message != nullptr && ! view.saveNow())
        view.markDirty();
}

void ChatTurnController::onComplete (juce::uint64 requestId)
{
    if (! isActive (requestId))
        return;

    // The request is copied because the lambdas below outlive this call, while lastRequest may be
    // replaced by the next send.
    const auto request = lastRequest;
    resetAutoRetryState();
    activeRequestId = 0;
    // Cleared before finalizing, which refills it only when this answer carried a memory block, so
    // an earlier turn's memory is never reused.
    pendingAudioMemoryText.clear();
    // answeredBy must be set before finalizing, because afterwards the answer is no longer marked
    // as streaming and this lookup would miss it.
    if (auto* client = processor.getOpenAIClient())
        if (auto* conversation = store.getConversation (request.conversationId))
            if (auto* answer = lastAssistant (*conversation, true))
                answer->answeredBy = client->getLastAnsweredBy();
    finalizeStreamingMessage (request.conversationId);
    streamedTextSoFar.clear();
    hideThinkingIndicator();
    view.focusInput();

    // Memory records are added on a later call, after the UI work for the finished answer.
    if (request.hasImages)
        after (0, [this, request] { summaries.addMemoryRecord (request, true, {}); });
    if (request.hasAudio)
        after (0, [this, request, structured = pendingAudioMemoryText] { summaries.addMemoryRecord (request, false, structured); });
}

void ChatTurnController::onError (juce::uint64 requestId, const juce::String& message)
{
    if (! isActive (requestId))
        return;

    // Only network errors are retried automatically, up to the maximum; the count is raised first,
    // so the delays follow attempts 1 and 2.
    if (AutoRetryPolicy::isNetworkError (message) && autoRetryCount < AutoRetryPolicy::maxAutomaticRetries)
    {
        ++autoRetryCount;
        scheduleAutoRetry (AutoRetryPolicy::delayMsForAttempt (autoRetryCount), requestId);
        return;
    }

    const auto id = lastRequest.conversationId;
    activeRequestId = 0;
    // What arrived before the failure stays as it was shown; Retry continues from it.
    finalizeStreamingMessage (id);
    streamedTextSoFar.clear();
    hideThinkingIndicator();
    // The conversation was deleted meanwhile: the error has nowhere to go (and must not start one).
    if (store.findConversationById (id) == nullptr)
        return;
    store.addMessage (id, "assistant", message);
    view.markDirty();
    retryErrorText = message;
    // The chip points at the error message just added, which is the last one.
    retryChipIndex = store.getMessageHistory (id).size() - 1;
    if (id == view.currentConversationId())
        view.reloadConversation (id);
    view.showRetryChip (retryChipIndex);
    view.focusInput();
}

//==============================================================================
void ChatTurnController::scheduleAutoRetry (int delayMs, juce::uint64 requestId)
{
    autoRetryPending = true;
    autoRetryRequestId = requestId;

    auto fire = [this, requestId]
    {
        // fire can run twice, from the timer and from the network coming back; clearing
        // autoRetryPending makes the second run return early.
        if (! autoRetryPending || autoRetryRequestId != requestId || ! isActive (requestId))
            return;
        autoRetryPending = false;
        NetworkReachability::getInstance().removeOnlineEdgeListener (reachabilityListenerId);
        reachabilityListenerId = -1;

        // Part of the answer already arrived: go on from it instead of answering twice.
        if (firstChunkSeen && lastRequest.conversationId.isNotEmpty())
        {
            finalizeStreamingMessage (lastRequest.conversationId);
            auto* conversation = store.getConversation (lastRequest.conversationId);
            auto* partial = conversation != nullptr ? lastAssistant (*conversation, false) : nullptr;
            if (partial != nullptr && partial->content.length() > 10)
            {
                lastRequest.partialResponse = partial->content;
                lastRequest.isContinuation = true;
            }
        }

        // The retry gets a new id, so the failed dispatch's late callbacks are ignored.
        activeRequestId = takeNextRequestId();
        dispatchPendingChatRequest (lastRequest, activeRequestId);
    };

    // At most one reachability listener exists at a time; a second scheduled retry reuses it.
    if (reachabilityListenerId < 0)
    {
        auto flag = alive;
        reachabilityListenerId = NetworkReachability::getInstance().addOnlineEdgeListener ([flag, fire]
        {
            if (flag->load())
                fire();
        });
    }
    after (delayMs, fire);
}

void ChatTurnController::cancelPendingAutoRetry()
{
    autoRetryPending = false;
    // Resetting the id means a timer still pending fails its id check even if autoRetryPending is
    // set again later.
    autoRetryRequestId = 0;
    if (reachabilityListenerId >= 0)
        NetworkReachability::getInstance().removeOnlineEdgeListener (reachabilityListenerId);
    reachabilityListenerId = -1;
}

void ChatTurnController::resetAutoRetryState()
{
    cancelPendingAutoRetry();
    autoRetryCount = 0;
}

void ChatTurnController::hideRetryChip()
{
    if (retryChipIndex < 0)
        return;
    retryChipIndex = -1;
    retryErrorText.clear();
    view.showRetryChip (-1);
}

void ChatTurnController::cancelAIResponse()
{
    hideRetryChip();
    cancelPendingAutoRetry();
    // Zeroing the id first makes every callback of the cancelled request inactive before the
    // processor stops it.
    activeRequestId = 0;
    processor.cancelAIRequests();
    hideThinkingIndicator();

    const auto current = view.currentConversationId();
    if (auto* conversation = store.getConversation (current))
    {
        if (! conversation->messages.isEmpty())
        {
            const auto& last = conversation->messages.getReference (conversation->messages.size() - 1);
            // hideThinkingIndicator removes the placeholder in the conversation where thinking
            // started; this also removes one left in the conversation on screen.
            if (last.role == "assistant" && last.content == ConversationManager::thinkingPlaceholder && ! last.hasDisplayContent)
            {
                store.removeMessageAt (current, conversation->messages.size() - 1);
                view.markDirty();
            }
        }
    }

    finalizeStreamingMessage (current);
    streamedTextSoFar.clear();
    view.reloadConversation (current);
    view.focusInput();
}

void ChatTurnController::retryLastChatRequest()
{
    hideRetryChip();
    resetAutoRetryState();
    const auto id = lastRequest.conversationId;
    auto* conversation = store.getConversation (id);
    if (conversation == nullptr || isBusy())
        return;

    auto& messages = conversation->messages;
    // The trailing assistant message, usually the error text, is removed. If a partial answer then
    // ends the conversation, the request continues from it. For example, [user, partial answer,
    // error] becomes [user, partial answer] with a continuation.
    if (! messages.isEmpty() && messages.getLast().role == "assistant")
    {
        store.removeMessageAt (id, messages.size() - 1);
        view.markDirty();
    }

    lastRequest.isContinuation = false;
    lastRequest.partialResponse.clear();
    if (! messages.isEmpty())
    {
        const auto& last = messages.getReference (messages.size() - 1);
        // Only a real partial answer counts: more than 10 characters and not the placeholder.
        if (last.role == "assistant" && last.content.length() > 10 && last.content != ConversationManager::thinkingPlaceholder)
        {
            lastRequest.partialResponse = last.content;
            lastRequest.isContinuation = true;
        }
    }

    if (id == view.currentConversationId())
        view.reloadConversation (id);
    // A continuation shows no placeholder, because it streams into the partial answer's own
    // bubble.
    showThinkingIndicator();
    activeRequestId = takeNextRequestId();
    dispatchPendingChatRequest (lastRequest, activeRequestId);
}

//==============================================================================
void ChatTurnController::showThinkingIndicator()
{
    showThinking (lastRequest.conversationId.isNotEmpty() ? lastRequest.conversationId : view.currentConversationId(),
                  ! lastRequest.isContinuation);
}

void ChatTurnController::showThinking (const juce::String& conversationId, bool withPlaceholder)
{
    // Already generating: nothing is added, so a second call never adds a second placeholder.
    if (generating)
        return;
    generating = true;
    thinkingConversationId = conversationId;
    thinkingDots = 0;
    view.generatingChanged (true);

    // A continuation goes on in the answer's own bubble.
    if (withPlaceholder)
        store.addMessage (conversationId, "assistant", ConversationManager::thinkingPlaceholder);
}

void ChatTurnController::hideThinkingIndicator()
{
    if (! generating)
        return;
    generating = false;
    view.generatingChanged (false);

    // The placeholder is removed only when it is still the last message and has not started
    // streaming.
    if (auto* conversation = store.getConversation (thinkingConversationId))
    {
        auto& messages = conversation->messages;
        if (! messages.isEmpty() && messages.getLast().role == "assistant"
            && messages.getLast().content == ConversationManager::thinkingPlaceholder && ! messages.getLast().hasDisplayContent)
        {
            store.removeMessageAt (thinkingConversationId, messages.size() - 1);
            if (thinkingConversationId == view.currentConversationId())
                view.reloadConversation (thinkingConversationId);
        }
    }
}

void ChatTurnController::advanceThinkingDots()
{
    if (! generating)
        return;
    // Dots advance only while generating; the view reads the count on each tick.
    ++thinkingDots;
    view.thinkingTick();
}

//==============================================================================
void ChatTurnController::requestTitleGeneration (const juce::String& id, const juce::String& context)
{
    summaries.requestTitle (id, context);
}

//==============================================================================
bool ChatTurnController::populateInputBarForEdit (const juce::String& text, int conversationIndex)
{
    const auto id = view.currentConversationId();
    const auto& messages = store.getMessageHistory (id);
    // Editing is refused while busy and only allowed for a user message in the current
    // conversation.
    if (isBusy() || ! juce::isPositiveAndBelow (conversationIndex, messages.size()))
        return false;

    const auto& m = messages.getReference (conversationIndex);
    if (m.role != "user")
        return false;
    // Attachment records cannot be edited, because their content names files rather than typed
    // text.
    if (MessageKind::isAttachmentRecord (MessageKind::of (m)))
        return false;

    editing = true;
    editMessageIndex = conversationIndex;
    editConversationId = id;
    // The view's text is preferred; the stored content is used when the view passes none.
    view.showTextForEdit (text.isNotEmpty() ? text : m.content);
    return true;
}

void ChatTurnController::leaveEditMode()
{
    editing = false;
    editMessageIndex = -1;
    editConversationId.clear();
}

bool ChatTurnController::replaceMessageAtIndex (const juce::String& id, int index, const juce::String& text)
{
    return store.replaceMessageContent (id, index, text);
}

void ChatTurnController::removeMessagesAfterIndex (const juce::String& id, int index)
{
    // Every message after index is removed, so the edited message becomes the last one.
    store.removeMessagesAfter (id, index);
}
