/*
 * Decides whether a capture is silent and writes it to disk. The WAV goes to a hidden staging file
 * beside the target, which is renamed into place only after the samples are written and flushed,
 * so the target name appears only with complete data; each failure returns false with a reason.
 */
#include "plugin/listen/CaptureFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace CaptureFile
{
    bool isSilent (const juce::AudioBuffer<float>& recording)
    {
        // Any channel peaking above the threshold makes it not silent; a buffer with no channels
        // or no samples counts as silent.
        for (int channel = 0; channel < recording.getNumChannels(); ++channel)
            if (recording.getMagnitude (channel, 0, recording.getNumSamples()) > silenceThreshold)
                return false;
        return true;
    }

    bool writeWav (const juce::AudioBuffer<float>& recording, double sampleRate, const juce::File& target, juce::String& error)
    {
        if (! target.getParentDirectory().createDirectory())
        {
            error = "cannot create " + target.getParentDirectory().getFullPathName();
            return false;
        }
        // The staging file sits in the target's folder so the final move stays within one
        // directory; a leftover from an earlier run is deleted first.
        const auto staging = target.getSiblingFile ("." + target.getFileName() + ".part");
        staging.deleteFile();
        {
            std::unique_ptr<juce::OutputStream> out (new juce::FileOutputStream (staging));
            if (! static_cast<juce::FileOutputStream&> (*out).openedOk())
            {
                error = "cannot write " + staging.getFullPathName();
                return false;
            }
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, 2, 32, {}, 0));
            if (writer == nullptr)
            {
                error = "cannot make a WAV writer";
                return false;
            }
            // Once the writer exists it owns and deletes the stream, so the unique_ptr must let go
            // to avoid a second delete.
            out.release();
            if (! writer->writeFromAudioSampleBuffer (recording, 0, recording.getNumSamples()) || ! writer->flush())
            {
                // The writer is destroyed first so the stream is closed before the staging file is
                // deleted.
                writer.reset();
                staging.deleteFile();
                error = "cannot write the recording (is the disk full?)";
                return false;
            }
        }
        if (! staging.moveFileTo (target))
        {
            staging.deleteFile();
            error = "cannot move the recording to " + target.getFullPathName();
            return false;
        }
        return true;
    }

    juce::File nameFor (const juce::File& folder, juce::Time when)
    {
        // The timestamp has one-second resolution; getNonexistentChildFile adds a number when a
        // capture of that second already exists.
        return folder.getNonexistentChildFile ("Listen " + when.formatted ("%Y-%m-%d %H.%M.%S"), ".wav", false);
    }
}
