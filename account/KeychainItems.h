#pragma once

#include <juce_core/juce_core.h>

/** Removal of generic-password items from the system keychain, where older installations kept
    their tokens. Linux has no such keychain, so nothing is ever found there.

    Threading: any thread. */
namespace KeychainItems
{
    /** The keychain's status for an item that does not exist. */
    inline constexpr int itemNotFound = -25300;

    /** Deletes the generic password of service and account; 0 on success or itemNotFound. */
    int deleteGenericPassword (const juce::String& service, const juce::String& account);
}
