/*
 * A send button that swaps its icon between the send and thinking images. It passes textOnPrimary
 * and a copy brightened by 0.2 to IconButton.
 */
#include "ui/input/SendButtonComponent.h"

#include "ui/look/Theme.h"

SendButtonComponent::SendButtonComponent (IconCache& iconCache)
    : IconButton ("Send", iconCache, "send_button.svg", ZozereDidadi::textOnPrimary, ZozereDidadi::textOnPrimary.brighter (0.2f))
{
}

void SendButtonComponent::setThinking (bool shouldThink)
{
    thinking = shouldThink;
    // The icon is set again on every call, even when the state has not changed.
    setIcon (thinking ? "thinking_icon.svg" : "send_button.svg");
}
