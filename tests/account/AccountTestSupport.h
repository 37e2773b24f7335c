#pragma once

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace accounttest
{
    /** A fixed machine identifier and empty secrets and session files for each test. */
    class AccountFilesTest : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** The file the store reads the machine identifier from in these tests. */
        juce::File machineIdFile() const { return scratch.file ("machine-id"); }

        testsupport::TempDir scratch;
    };

    void clearAccountFiles();

    /** The permission bits of a file or folder, -1 when it does not exist. */
    int modeOf (const juce::File& f);

    /** The token files' key, built independently of the store from the machine identifier in
        machineIdFile, the user's name and the application identifier. */
    juce::MemoryBlock expectedKey (const juce::File& machineIdFile);

    /** XORs data with the counter-mode keystream of Blowfish under key for nonce (n1, n2). */
    void applyCounterKeystream (juce::MemoryBlock& data, size_t offset, const juce::MemoryBlock& key,
                                juce::uint32 n1, juce::uint32 n2);

    /** A file in the "THS1" layout holding text. */
    juce::MemoryBlock ths1File (const juce::String& text, const juce::MemoryBlock& key);

    /** A legacy file: text XOR-ed with the build's legacy key. */
    juce::MemoryBlock legacyFile (const juce::String& text);
}

#include "account/LicenseManager.h"
#include "devservice/DevService.h"

#include <atomic>
#include <memory>

namespace accounttest
{
    /** The local service on a free loopback port with every origin (web, site, authentication)
        pointed at it, its public key configured, a clock the test moves by hand, and a browser
        that either fetches the sign-in page (curl, as a person opening it would) or does nothing. */
    class SignInTest : public AccountFilesTest
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** A session on the test's clock, with its timers off (the test ticks them). */
        std::unique_ptr<LicenseManager> makeSession();
        /** The same, initialised from the saved session, its start-up work done. */
        std::unique_ptr<LicenseManager> makeInitialisedSession();

        /** Saves a fresh session of the local user in the token store and metadata file, as an
            earlier sign-in would have left it. */
        LocalAuthService::Session seedSavedSession();

        /** Lets the browser fetch the sign-in page (true) or open nothing (false). */
        void setBrowserCompletesSignIn (bool completes);

        /** Pumps the message loop until the session has no background work left. */
        bool waitForJobs (LicenseManager& session, int timeoutMs = 10000);

        int requestsTo (const char* path) const { return service.countRequests (path); }
        /** The next request to path is answered as usual, after delayMs. */
        void answerSlowly (const char* path, int delayMs)
        {
            DevService::ScriptedReply slow;
            slow.delayBeforeHeadersMs = delayMs;
            slow.useDefaultHandler = true;
            service.script (path, slow);
        }

        DevService service;
        std::shared_ptr<std::atomic<juce::int64>> nowMs = std::make_shared<std::atomic<juce::int64>> (0);
    };
}
