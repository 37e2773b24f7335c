/*
 * Decides when the conversations are written to disk. Every save goes through save(), which
 * records the attempt time; the dirty flag is cleared only on success, and markDirty() wakes the
 * caller's timer.
 */
#include "store/ConversationSaver.h"

#include "store/ConversationManager.h"

ConversationSaver::ConversationSaver (ConversationManager& s, juce::File f, int throttle, Clock c, std::function<void()> dirtied)
    : store (s), folder (std::move (f)), throttleMs (throttle), clock (std::move (c)), becameDirty (std::move (dirtied))
{
}

bool ConversationSaver::save()
{
    const bool ok = store.saveToStore (folder);
    // The time is stamped even when the save fails, so saveIfDue waits a full throttle before
    // trying again.
    lastSaveMs = clock();
    if (ok)
        dirty = false;
    return ok;
}

void ConversationSaver::saveIfDirty()
{
    if (dirty)
        save();
}

void ConversationSaver::saveIfDue()
{
    // Unsigned subtraction survives the counter wrapping: last 4294967000 and now 200 give 496.
    if (dirty && clock() - lastSaveMs >= (juce::uint32) throttleMs)
        save();
}

void ConversationSaver::markDirty()
{
    dirty = true;
    if (becameDirty)
        becameDirty();
}

void ConversationSaver::saveOrRetryLater()
{
    if (! save())
        markDirty();
}
