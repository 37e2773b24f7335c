/*
 * Reports itemNotFound for every service and account and deletes nothing.
 */
#include "account/KeychainItems.h"

namespace KeychainItems
{
    int deleteGenericPassword (const juce::String&, const juce::String&)
    {
        return itemNotFound;
    }
}
