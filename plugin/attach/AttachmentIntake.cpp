/*
 * Sorts dropped or chosen paths into accepted attachments and user-facing rejections. decide first
 * refuses any mix of images and audio, counting what the message already holds. It then checks
 * each existing file in order: sendable type, size limit, then image count or audio duration, then
 * the one-audio rule. Current is a copy that grows as files are taken, so limits apply across the
 * whole drop. rejectionDialog turns the rejections into one title and text, and readDuration is
 * the probe the window passes in.
 */
#include "plugin/attach/AttachmentIntake.h"

#include "analysis/AudioFileDecoder.h"
#include "plugin/attach/AttachmentFiles.h"

namespace
{
    // Narrower than isAudioExtension: M4A and FLAC count as audio for the mixing check but are
    // then rejected as an unsupported type.
    bool isSendableAudio (const juce::File& file)
    {
        const auto ext = file.getFileExtension().toLowerCase();
        return ext == ".wav" || ext == ".mp3";
    }

    juce::String audioKindName (const juce::File& file)
    {
        // Anything that is not MP3 is named WAV; only sendable audio reaches this.
        return file.getFileExtension().toLowerCase() == ".mp3" ? "MP3" : "WAV";
    }
}

juce::StringArray AttachmentIntake::withoutAudio (const juce::StringArray& paths)
{
    juce::StringArray kept;
    for (const auto& path : paths)
        if (! AttachmentFiles::isAudioExtension (juce::File (path)))
            kept.add (path);
    return kept;
}

AttachmentIntake::Outcome AttachmentIntake::decide (const juce::StringArray& paths, Current current,
                                                    const DurationProbe& durationOf)
{
    Outcome outcome;

    bool dropsImages = false, dropsAudio = false;
    for (const auto& path : paths)
    {
        const juce::File file (path);
        // Mixing is judged by extension before existence is checked, so a missing image path in
        // the same drop still refuses the audio.
        dropsImages = dropsImages || AttachmentFiles::isImageUpload (file);
        dropsAudio = dropsAudio || AttachmentFiles::isAudioExtension (file);
    }
    if ((dropsImages && dropsAudio) || (dropsImages && current.hasAudio) || (dropsAudio && current.images > 0))
    {
        outcome.mixingRefused = true;
        return outcome;
    }

    for (const auto& path : paths)
    {
        const juce::File file (path);
        const auto name = file.getFileName();
        // Missing files are skipped without any rejection.
        if (! file.existsAsFile())
            continue;

        const bool image = AttachmentFiles::isImageUpload (file);
        if (! image && ! isSendableAudio (file))
        {
            outcome.rejections.push_back ({ name, "Unsupported file type. Supported formats: PNG, JPG, JPEG, WEBP, WAV, MP3." });
            continue;
        }

        const auto size = file.getSize();
        const auto limit = image ? maxImageBytes : maxAudioBytes;
        const auto kindName = image ? juce::String ("Image") : audioKindName (file);
        if (size > limit)
        {
            outcome.rejections.push_back ({ name, kindName + " is too large (" + AttachmentFiles::formatBytesHuman (size)
                                                  + "). Maximum is " + AttachmentFiles::formatBytesHuman (limit) + "." });
            continue;
        }

        if (image)
        {
            // With 3 images already held and 2 dropped, the first is accepted, raising the count
            // to 4, and the second is rejected.
            if (current.images >= maxImagesPerMessage)
            {
                outcome.rejections.push_back ({ name, "Only " + juce::String (maxImagesPerMessage)
                                                      + " images can be attached per message. Send the rest in a follow-up message." });
                continue;
            }
            ++current.images;
            outcome.accepted.push_back ({ file, Kind::image });
            continue;
        }

        // Without a probe, or when it returns nothing, the duration is not limited.
        if (durationOf != nullptr)
            if (const auto seconds = durationOf (file); seconds.has_value() && *seconds > maxAudioSeconds)
            {
                outcome.rejections.push_back ({ name, kindName + " is too long (" + AttachmentFiles::formatDurationHuman (*seconds)
                                                      + "). Maximum is " + AttachmentFiles::formatDurationHuman (maxAudioSeconds) + "." });
                continue;
            }

        // Duration is checked first, so a second, overlong audio file is reported as too long
        // rather than as a second audio.
        if (current.hasAudio)
        {
            outcome.rejections.push_back ({ name, "Only one audio file can be attached per message." });
            continue;
        }
        current.hasAudio = true;
        outcome.accepted.push_back ({ file, Kind::audio });
    }
    return outcome;
}

std::pair<juce::String, juce::String> AttachmentIntake::rejectionDialog (const std::vector<Rejection>& rejections)
{
    if (rejections.empty())
        return {};
    if (rejections.size() == 1)
        return { "Couldn't attach \"" + rejections.front().fileName + "\"", rejections.front().reason };

    juce::StringArray lines;
    for (const auto& r : rejections)
        lines.add ("- " + r.fileName + ": " + r.reason);
    // Two or more rejections give a counted title and one "- name: reason" line each.
    return { juce::String ((int) rejections.size()) + " files couldn't be attached", lines.joinIntoString ("\n") };
}

std::optional<double> AttachmentIntake::readDuration (const juce::File& file)
{
    Tonehaven::AudioFileDecoder decoder (file);
    // A decoder error or a non-positive sample rate gives no duration, which decide lets through.
    if (decoder.getError().isNotEmpty() || decoder.getSampleRate() <= 0.0)
        return std::nullopt;
    return (double) decoder.getLength() / decoder.getSampleRate();
}
