/*
 * Tests the Tonehaven processor as a host and a user meet it. They cover saving and restoring its
 * four state values as a ValueTree, the rules for partial or unreadable state, the buses and
 * identity it reports, and audio passing through unchanged. They also check that a signed-in
 * session reaches both AI clients, and the lifetime rules: deleting an instance does not wait for
 * a network job stuck on a socket, cancelling advances the request epoch, and instances deleted
 * while capturing give their buffers back on the clean-up pool. The helpers in the anonymous
 * namespace serialise state and build test signals.
 */
#include "base/SharedWorkerServices.h"
#include "crash/CrashHandler.h"
#include "plugin/PluginProcessor.h"
#include "service/ServiceEndpoints.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
    juce::MemoryBlock saveState (TonehavenAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Writes the tree in ValueTree's binary stream form, which setStateInformation reads, so
    // hand-built trees can be fed to a processor.
    juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        tree.writeToStream (out);
        return block;
    }

    // Channel 1 is the same sine shifted by one radian, so the two channels differ and a swap or a
    // copy between them would be caught.
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) std::sin (0.01 * i + ch) + 1.0e-39f * (float) i);
    }
}

// The usage cost must be above zero so that its restored value cannot pass by coinciding with a
// fresh tracker. The saved tree must be a single TonehavenState node with exactly four properties,
// one for each value set here.
TEST (ProcessorState, RoundTripRestoresAllFourValues)
{
    TonehavenAudioProcessor a;
    a.setUIThemeIsDark (true);
    a.setUIShrunk (true);
    a.setTrendingCategory (0);
    a.getOpenAIClient()->getUsageTracker().addUsage (1000, 500, 1500, "gpt-4o", -1.0);
    const auto cost = a.getOpenAIClient()->getUsageTracker().getTotalCost();
    ASSERT_GT (cost, 0.0);

    auto bytes = saveState (a);
    TonehavenAudioProcessor b;
    EXPECT_TRUE (b.isFreshInstance());
    b.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_FALSE (b.isFreshInstance());
    EXPECT_TRUE (b.getUIThemeIsDark());
    EXPECT_TRUE (b.getUIShrunk());
    EXPECT_EQ (b.getTrendingCategory(), 0);
    EXPECT_DOUBLE_EQ (b.getOpenAIClient()->getUsageTracker().getTotalCost(), cost);

    auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (tree.getType().toString(), "TonehavenState");
    EXPECT_EQ (tree.getNumChildren(), 0);
    EXPECT_EQ (tree.getNumProperties(), 4);
}

// Each case starts from a new processor with category 0. In the first three cases the state is
// accepted, and a valid tree of the state type clears freshness even when it has no properties. In
// the last two, unreadable bytes or no bytes leave the instance fresh and its values unchanged.
TEST (ProcessorState, RestoreRules)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool freshAfter;
        int trendingAfter;
        bool darkAfter;
    };

    juce::ValueTree five (TonehavenAudioProcessor::stateType);
    five.setProperty ("trendingCategory", 5, nullptr);

    juce::ValueTree partial (TonehavenAudioProcessor::stateType);
    partial.setProperty ("uiIsDarkTheme", 1, nullptr);

    const char garbage[] = "\x07not a value tree at all";

    Case cases[] = {
        { "trending category 5 restores as 1", treeBytes (five), false, 1, false },
        { "absent properties keep their values", treeBytes (partial), false, 0, true },
        { "empty but valid tree", treeBytes (juce::ValueTree (TonehavenAudioProcessor::stateType)), false, 0, false },
        { "garbage", juce::MemoryBlock (garbage, sizeof (garbage)), true, 0, false },
        { "nothing", juce::MemoryBlock(), true, 0, false },
    };

    for (auto& c : cases)
    {
        TonehavenAudioProcessor p;
        // A known starting category, so "keep their values" has a definite value to check against.
        p.setTrendingCategory (0);
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (p.isFreshInstance(), c.freshAfter) << c.name;
        EXPECT_EQ (p.getTrendingCategory(), c.trendingAfter) << c.name;
        EXPECT_EQ (p.getUIThemeIsDark(), c.darkAfter) << c.name;
    }
}

TEST (ProcessorIdentity, DeclaresWhatTheHostSees)
{
    TonehavenAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tonehaven");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_TRUE (p.hasEditor());
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

// With a mono input and a stereo output, channel 0 must pass bit for bit and channel 1, which has
// no input, must be zeroed. With a stereo input, both channels pass untouched. Three blocks check
// that this still holds after the first call.
TEST (ProcessorAudio, ClearsOnlyOutputsWithoutAnInput)
{
    struct Case { juce::AudioChannelSet in; bool secondChannelCleared; };
    const Case cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), false },
    };

    for (auto& c : cases)
    {
        TonehavenAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 512);

        juce::MidiBuffer midi;
        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512), original (2, 512);
            fill (buffer);
            original.makeCopyOf (buffer);
            p.processBlock (buffer, midi);

            EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), 512 * sizeof (float)));
            if (c.secondChannelCleared)
                EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
            else
                EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (1), original.getReadPointer (1), 512 * sizeof (float)));
        }
    }
}

TEST (ProcessorSession, SigningInPushesTheTokenToBothClients)
{
    TonehavenAudioProcessor p;
    const auto uploadsBefore = CrashHandler::getInstance()->getUploadRequestCount();

    p.getLicenseManager()->setSessionForTesting ("access-token-from-the-session");
    // The token arrives asynchronously, so the message loop is pumped for up to 2 s until the
    // first client has it.
    testsupport::runUntil ([&] { return p.getOpenAIClient()->getUserAccessToken().isNotEmpty(); }, 2000);

    EXPECT_EQ (p.getOpenAIClient()->getUserAccessToken(), "access-token-from-the-session");
    EXPECT_EQ (p.getTavilyClient()->getUserAccessToken(), "access-token-from-the-session");
    // One sign-in must cause exactly one upload request from the crash handler.
    EXPECT_EQ (CrashHandler::getInstance()->getUploadRequestCount(), uploadsBefore + 1);
    // the providers ask the session too
    EXPECT_EQ (p.getOpenAIClient()->currentBearerToken(), "access-token-from-the-session");

    // Signing out must leave the token already pushed to the client in place.
    p.getLicenseManager()->signOut();
    testsupport::pump (20);
    EXPECT_EQ (p.getOpenAIClient()->getUserAccessToken(), "access-token-from-the-session");
}

// The processor lives in its own scope, so it is destroyed before the overrides are cleared.
// EXPECT does not stop the test, so clearOverrides is always reached. The failure shows up at
// once, without pumping the message loop.
TEST (ProcessorSession, SignInWithoutAConfiguredKeyFailsWithAReason)
{
    auto settings = ServiceEndpoints::builtIn();
    settings.authPublicKey = {};
    ServiceEndpoints::setOverrides (settings);
    {
        TonehavenAudioProcessor p;
        p.getLicenseManager()->signIn();
        EXPECT_EQ (p.getLicenseManager()->getState(), LicenseManager::AuthState::Failed);
        EXPECT_TRUE (p.getLicenseManager()->getErrorMessage().containsIgnoreCase ("not configured"));
    }
    ServiceEndpoints::clearOverrides();
}

namespace
{
    /** Waits on a socket whose peer never answers, like a request to a dead server. */
    class BlockedSocketJob final : public juce::ThreadPoolJob
    {
    public:
        // The flag is shared, so both the job and the test hold it, and the job can still set it
        // after the processor is gone.
        BlockedSocketJob (int port, std::shared_ptr<std::atomic<bool>> finishedFlag)
            : juce::ThreadPoolJob ("blocked"), serverPort (port), finished (std::move (finishedFlag)) {}

        JobStatus runJob() override
        {
            juce::StreamingSocket socket;
            // If the connection fails within 2 s, the job finishes at once. The check right after
            // deletion would then fail.
            if (socket.connect ("127.0.0.1", serverPort, 2000))
            {
                char byte = 0;
                socket.read (&byte, 1, true); // returns only when the server closes the connection
            }
            finished->store (true);
            return jobHasFinished;
        }

    private:
        int serverPort;
        std::shared_ptr<std::atomic<bool>> finished;
    };
}

TEST (ProcessorLifetime, DeletionDoesNotWaitForABlockedNetworkJob)
{
    // Listening on port 0 lets the system choose a free port, which getBoundPort then reports to
    // the job.
    juce::StreamingSocket server;
    ASSERT_TRUE (server.createListener (0, "127.0.0.1"));

    auto finished = std::make_shared<std::atomic<bool>> (false);
    auto processor = std::make_unique<TonehavenAudioProcessor>();
    ASSERT_TRUE (SharedWorkerServices::submit (new BlockedSocketJob (server.getBoundPort(), finished),
                                               processor->getOpenAIClient()->getJobGroup()));

    // The connection is accepted so that the job's blocking read has a live peer that stays
    // silent.
    ASSERT_EQ (server.waitUntilReady (true, 10000), 1) << "the job never connected";
    std::unique_ptr<juce::StreamingSocket> peer (server.waitForNextConnection());
    ASSERT_NE (peer, nullptr);

    auto alive = processor->getAliveFlag();
    processor.reset();

    // The host's thread is back while the job is still stuck on the network.
    EXPECT_FALSE (finished->load());
    EXPECT_FALSE (alive->load());

    // Closing the peer makes the job's read return. The job must then finish, and no clean-up job
    // may remain outstanding.
    peer->close();
    EXPECT_TRUE (testsupport::runUntil ([&] { return finished->load()
                                                     && SharedWorkerServices::getOutstandingCleanupJobs() == 0; }, 10000));
}

TEST (ProcessorLifetime, CancelAIRequestsAdvancesTheEpoch)
{
    TonehavenAudioProcessor p;
    auto epoch = p.getRequestEpoch();
    auto before = epoch->current();
    p.cancelAIRequests();
    // Each cancel advances the epoch by exactly one.
    EXPECT_EQ (epoch->current(), before + 1);
}

// Tracks removed while they record: fifty instances deleted mid-capture, their buffers given back
// on the clean-up pool, which must be idle again afterwards (the sanitized runs check the rest).
TEST (ProcessorLifetime, InstancesDeletedWhileListeningGiveTheirBuffersBack)
{
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, 0.3f * (float) std::sin (i * 0.07));
        block.setSample (1, i, -0.2f);
    }
    juce::MidiBuffer midi;
    for (int n = 0; n < 50; ++n)
    {
        auto processor = std::make_unique<TonehavenAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (processor->getMixCapture().arm (48000.0));
        // 20 + n blocks give each instance a different amount of captured audio, from 10240 frames
        // up to 35328 frames.
        for (int b = 0; b < 20 + n; ++b)
            processor->processBlock (block, midi);
        ASSERT_TRUE (processor->getMixCapture().isListening());
        processor.reset();
    }
    std::atomic<bool> ran { false };
    // A marker job on the clean-up pool must run within 10 s, so the pool still takes and runs
    // work after the fifty releases.
    SharedWorkerServices::runCleanup ([&ran] { ran = true; });
    EXPECT_TRUE (testsupport::runUntil ([&ran] { return ran.load(); }, 10000));
}
