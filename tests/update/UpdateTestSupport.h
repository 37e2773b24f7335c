#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
    /** A fresh Ed25519 private key (PEM) made with the openssl program. */
    juce::File makeSigningKey (const juce::File& dir);

    /** A small stand-in for a built bundle: Contents/Info.plist with version, and a module file
        holding moduleText. */
    void makeFakeBundle (const juce::File& bundle, const juce::String& version, const juce::String& moduleText);

    /** A package as the project ships it, made from a fake bundle and app; returns the .tar.gz. */
    juce::File makeFakePackage (const juce::File& dir, const juce::String& version, const juce::String& moduleText);

    /** Every file under dir with its bytes' SHA-256, in path order: a fingerprint of a tree. */
    juce::String treeFingerprint (const juce::File& dir);
}
