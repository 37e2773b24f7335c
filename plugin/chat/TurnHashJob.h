#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Hashes a turn's files off the message thread (a 50 MB mix takes a noticeable while): the image
    set hash and the mix's MD5 that memory records are keyed by. Runs on the shared pool; the
    callback is called on that pool's thread, so the caller posts the result on. */
class TurnHashJob final : public juce::ThreadPoolJob
{
public:
    using Done = std::function<void (juce::String imageHash, juce::String audioHash)>;

    TurnHashJob (juce::StringArray imagePaths, juce::String audioPath, Done onDone);

    JobStatus runJob() override;

private:
    juce::StringArray imagePaths;
    juce::String audioPath;
    Done done;
};
