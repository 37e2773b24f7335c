/*
 * Holds one plug-in instance's chat state and forwards the turn controller's view calls to every
 * window attached at the moment of the call. The shared store, the attachments and the turn
 * controller are each created on first use, and creating the controller pulls in the store through
 * getStore. Each forwarded call iterates over a copy of the view list and skips any view that
 * detached meanwhile, so a view may detach from inside a callback.
 */
#include "plugin/chat/ChatSession.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>

ChatSession::ChatSession (TonehavenAudioProcessor& p) : processor (p) {}

ChatSession::~ChatSession()
{
    // The views are not owned; clearing the list only makes the session forget the windows.
    views.clear();
    // The controller goes first: its title maker and callbacks leave the store before the
    // store (when this was its last user) saves and goes.
    turns.reset();
    // The attachments are released after the controller and before the store hold is given up.
    attachments.reset();
    SharedConversationStore::release (shared);
}

SharedConversationStore& ChatSession::getSharedStore()
{
    // The shared store is acquired once and reused for the rest of the session's life.
    if (shared == nullptr)
        shared = SharedConversationStore::acquireDefault();
    return *shared;
}

SessionAttachments& ChatSession::getAttachments()
{
    if (attachments == nullptr)
    {
        SessionAttachments::Hooks h;
        // The upload hook hands the work to the processor; onDone is wrapped so that the
        // processor's result arguments reach it unchanged.
        h.startUpload = [this] (const juce::File& file, const juce::String& format, std::function<void (double)> onProgress,
                                SessionAttachments::UploadDone onDone, std::shared_ptr<std::atomic<bool>> cancelFlag)
        {
            processor.uploadAudioFileAsync (file, format, std::move (onProgress),
                                            [onDone] (bool ok, const juce::String& path, const juce::String& error) { onDone (ok, path, error); },
                                            std::move (cancelFlag));
        };
        // Analysis runs with default options through the process-wide analyzer.
        h.analyse = [] (const juce::File& file) { return Tonehaven::AsyncAudioAnalyzer::getInstance().analyzeAsync (file, {}); };
        attachments = std::make_unique<SessionAttachments> (std::move (h));
    }
    return *attachments;
}

ChatTurnController& ChatSession::getTurns()
{
    // The cast selects this session's private View implementation, so the controller talks to the
    // session, which then fans each call out to the windows.
    if (turns == nullptr)
        turns = std::make_unique<ChatTurnController> (processor, getStore(), static_cast<ChatTurnController::View&> (*this));
    return *turns;
}

void ChatSession::attach (View& view)
{
    // Attaching the same view twice is ignored, so no window receives a call twice.
    if (std::find (views.begin(), views.end(), &view) == views.end())
        views.push_back (&view);
}

void ChatSession::detach (View& view)
{
    // Erase-remove drops every entry for this view; detaching a view that was never attached does
    // nothing.
    views.erase (std::remove (views.begin(), views.end(), &view), views.end());
}

juce::String ChatSession::getCurrentConversationId()
{
    auto& store = getStore();
    // If no id is remembered or its conversation has been deleted, the store's current
    // conversation is adopted and remembered.
    if (currentId.isEmpty() || store.findConversationById (currentId) == nullptr)
        currentId = store.getCurrentConversationId();
    return currentId;
}

void ChatSession::setCurrentConversationId (const juce::String& id)
{
    auto& store = getStore();
    // An unknown id becomes empty, and the store's current conversation is then set to empty as
    // well.
    currentId = store.findConversationById (id) != nullptr ? id : juce::String();
    store.setCurrentConversation (currentId);
}

template <typename Fn>
void ChatSession::forEachView (Fn&& fn)
{
    // A view may detach itself while it is called.
    const auto copy = views;
    // Iterating over a copy keeps the loop valid when a callback detaches a view; the membership
    // test skips views that have already left.
    for (auto* v : copy)
        if (std::find (views.begin(), views.end(), v) != views.end())
            fn (*v);
}

void ChatSession::generatingChanged (bool isGenerating)           { forEachView ([&] (View& v) { v.generatingChanged (isGenerating); }); }
void ChatSession::reloadConversation (const juce::String& id)     { forEachView ([&] (View& v) { v.reloadConversation (id); }); }
void ChatSession::scheduleStreamingUIUpdate()                     { forEachView ([] (View& v) { v.scheduleStreamingUIUpdate(); }); }
void ChatSession::finalizeStreamingBubble()                       { forEachView ([] (View& v) { v.finalizeStreamingBubble(); }); }
void ChatSession::clearInputAfterSend (const juce::String& id)    { forEachView ([&] (View& v) { v.clearInputAfterSend (id); }); }
void ChatSession::focusInput()                                    { forEachView ([] (View& v) { v.focusInput(); }); }
void ChatSession::showRetryChip (int index)                       { forEachView ([&] (View& v) { v.showRetryChip (index); }); }
void ChatSession::showRateLimitWarning()                          { forEachView ([] (View& v) { v.showRateLimitWarning(); }); }
void ChatSession::showTextForEdit (const juce::String& text)      { forEachView ([&] (View& v) { v.showTextForEdit (text); }); }
void ChatSession::thinkingTick()                                  { forEachView ([] (View& v) { v.thinkingTick(); }); }

bool ChatSession::appendToStreamingBubble (const juce::String& text)
{
    // With no window the text is only stored; a view without a bubble redraws from the store.
    forEachView ([&] (View& v)
    {
        // A view that cannot append to its bubble redraws from the store instead.
        if (! v.appendToStreamingBubble (text))
            v.scheduleStreamingUIUpdate();
    });
    // Always true, so the controller never schedules its own update; each view has already handled
    // its fallback above.
    return true;
}
