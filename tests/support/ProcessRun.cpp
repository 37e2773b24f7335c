/*
 * Runs child processes for tests and collects what they print, with a watchdog thread that kills a
 * child once a time limit passes. runProcess and runProgram read the whole output through
 * readOutputUntil with an empty marker and then wait for the exit. readOutputUntil can also stop
 * at a marker while the child keeps running.
 */
#include "support/ProcessRun.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport
{
    ProcessRun runProcess (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        ProcessRun run;
        if (! child.start (command))
            return run;
        bool killed = false;
        // With an empty marker, reading goes on until the output ends, for at most 30 s.
        run.output = readOutputUntil (child, {}, 30000, &killed);
        // After a kill the exit code keeps its default of 99.
        if (! killed && child.waitForProcessToFinish (30000))
            run.exitCode = child.getExitCode();
        return run;
    }

    juce::String readOutputUntil (juce::ChildProcess& child, const juce::String& marker, int timeoutMs, bool* killed)
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, timedOut = false;
        // Killing the program ends the blocked read with the end of its output.
        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> l (m);
            // wait_for with a predicate returns false only when the time runs out with done still
            // false.
            if (! cv.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return done; }))
            {
                timedOut = true;
                child.kill();
            }
        });

        const std::string wanted = marker.toStdString();
        auto seen = [&wanted] (const std::string& text)
        {
            // An empty marker never matches, so the loop ends only when a read returns something
            // other than one byte.
            return ! wanted.empty() && text.size() >= wanted.size()
                   && text.compare (text.size() - wanted.size(), wanted.size(), wanted) == 0;
        };
        std::string output;
        char byte = 0;
        while (! seen (output) && child.readProcessOutput (&byte, 1) == 1)
            output += byte;

        {
            std::lock_guard<std::mutex> l (m);
            // done is set under the mutex, so the watchdog cannot miss it between checking and
            // starting to wait.
            done = true;
        }
        cv.notify_one();
        // The watchdog captures these locals by reference, so it must be joined before they go out
        // of scope.
        watchdog.join();
        if (killed != nullptr)
            *killed = timedOut;
        return juce::String::fromUTF8 (output.data(), (int) output.size());
    }

    ProcessRun runProgram (const juce::String& program, const juce::StringArray& arguments)
    {
        juce::StringArray command { program };
        command.addArray (arguments);
        return runProcess (command);
    }
}
