#include "support/ProcessRun.h"

namespace testsupport
{
    ProcessRun runProcess (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        ProcessRun run;
        if (! child.start (command))
            return run;
        run.output = child.readAllProcessOutput();
        if (child.waitForProcessToFinish (30000))
            run.exitCode = child.getExitCode();
        return run;
    }

    ProcessRun runProgram (const juce::String& program, const juce::StringArray& arguments)
    {
        juce::StringArray command { program };
        command.addArray (arguments);
        return runProcess (command);
    }
}
