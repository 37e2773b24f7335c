#include "service/LoopbackService.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

// The command-line front end as a real process against the local service.
TEST (ChatTool, PrintsTheStreamedAnswerAndReportsFailures)
{
    testsupport::LoopbackService service;
    ASSERT_TRUE (service.isStarted());

    struct Case { juce::String key; juce::uint32 exitCode; juce::String expected; };
    const Case cases[] = {
        { DevService::defaultDevToken, 0, "You asked:\n\n> How wide should my reverb be?" },
        { "", 1, "Error: You are not signed in. Please sign in to Tonehaven to continue." },
    };

    for (auto& c : cases)
    {
        juce::StringArray command { TONEHAVEN_CHAT_TOOL, "--service", service->getOrigin() };
        if (c.key.isNotEmpty())
            command.addArray ({ "--api-key", c.key });
        command.add ("How wide should my reverb be?");

        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command));
        auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        EXPECT_EQ (child.getExitCode(), c.exitCode) << output;
        EXPECT_TRUE (output.contains (c.expected)) << output;
    }
}
