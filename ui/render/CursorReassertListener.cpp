/*
 * Routes each mouse callback to one of two cursor steps. Moves, enters and drags force the main
 * mouse source to refresh. Exits, presses and releases re-read the cursor from whatever is under
 * the mouse, and a release schedules one more pass.
 */
#include "ui/render/CursorReassertListener.h"

#include "base/DelayedCalls.h"
#include "ui/render/CursorSync.h"

void CursorReassertListener::mouseMove (const juce::MouseEvent&)  { CursorSync::reassertFromFreshEvent(); }
void CursorReassertListener::mouseEnter (const juce::MouseEvent&) { CursorSync::reassertFromFreshEvent(); }
void CursorReassertListener::mouseDrag (const juce::MouseEvent&)  { CursorSync::reassertFromFreshEvent(); }
void CursorReassertListener::mouseExit (const juce::MouseEvent&)  { CursorSync::resyncFromHitTest(); }
void CursorReassertListener::mouseDown (const juce::MouseEvent&)  { CursorSync::resyncFromHitTest(); }

void CursorReassertListener::mouseUp (const juce::MouseEvent&)
{
    CursorSync::resyncFromHitTest();
    // Captures nothing: it acts on whatever is under the mouse when it runs.
    DelayedCalls::after (releaseFollowUpMs, [] { CursorSync::resyncFromHitTest(); });
}
