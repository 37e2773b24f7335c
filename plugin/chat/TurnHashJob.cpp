/*
 * Runs on a pool thread, computing the image-set hash and the audio file's MD5, then hands both to
 * the callback unless the pool has asked the job to exit, in which case the results are dropped.
 */
#include "plugin/chat/TurnHashJob.h"

#include "plugin/chat/MemoryRecords.h"

TurnHashJob::TurnHashJob (juce::StringArray images, juce::String audio, Done onDone)
    : juce::ThreadPoolJob ("Tonehaven shared job"), imagePaths (std::move (images)),
      audioPath (std::move (audio)), done (std::move (onDone))
{
}

juce::ThreadPoolJob::JobStatus TurnHashJob::runJob()
{
    const auto imageHash = imagePaths.isEmpty() ? juce::String() : MemoryRecords::imageSetHash (imagePaths);
    // A relative or empty audio path gives an empty audio hash without touching the disk.
    const auto audioHash = juce::File::isAbsolutePath (audioPath) ? MemoryRecords::fileMd5 (juce::File (audioPath))
                                                                  : juce::String();
    if (! shouldExit())
        done (imageHash, audioHash);
    return jobHasFinished;
}
