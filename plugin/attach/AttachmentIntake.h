#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** Decides which dropped or chosen files become attachments of the next message, and why the
    others cannot: the checks run in a fixed order and their texts are what the user reads.

    Window-free: the caller says what the conversation already holds and how to read an audio
    file's duration, and shows the outcome. Any thread. */
class AttachmentIntake
{
public:
    static constexpr juce::int64 maxImageBytes = 20971520;
    static constexpr juce::int64 maxAudioBytes = 52428800;
    static constexpr double maxAudioSeconds = 420.0;
    static constexpr int maxImagesPerMessage = 4;

    enum class Kind { image, audio };

    /** What the current message already carries (chips not removed). */
    struct Current
    {
        int images = 0;
        bool hasAudio = false;
    };

    struct Accepted
    {
        juce::File file;
        Kind kind = Kind::image;
    };

    struct Rejection
    {
        juce::String fileName;
        juce::String reason;
    };

    struct Outcome
    {
        /** Set when the files mixed audio and images: nothing was taken. */
        bool mixingRefused = false;
        std::vector<Accepted> accepted;
        std::vector<Rejection> rejections;
    };

    /** Seconds of audio in a file, or nothing when no reader can open it. */
    using DurationProbe = std::function<std::optional<double> (const juce::File&)>;

    /** Without consent every audio file is left out, silently; the rest are handled as the drop. */
    static juce::StringArray withoutAudio (const juce::StringArray& paths);

    /** Runs the checks over the paths, in order. */
    static Outcome decide (const juce::StringArray& paths, Current current, const DurationProbe& durationOf);

    /** The dialog for the rejections: a title and its text. Empty title when there are none. */
    static std::pair<juce::String, juce::String> rejectionDialog (const std::vector<Rejection>& rejections);

    static constexpr const char* mixingTitle = "Can't mix audio and images";
    static constexpr const char* mixingText = "A message can include audio files or images, but not both.\n"
                                              "Remove one type, or send them in separate messages.";

    /** The duration reader the window uses: the analyser's decoder, chosen by content. */
    static std::optional<double> readDuration (const juce::File& file);
};
