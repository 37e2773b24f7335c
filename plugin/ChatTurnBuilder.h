#pragma once

#include <juce_core/juce_core.h>

/** The pieces of one chat turn that do not depend on the network: the fixed prompts and the
    image and audio parts of a user message. Pure functions, safe on any thread. */
class ChatTurnBuilder
{
public:
    /** The system instructions of a turn without audio, one line. */
    static juce::String systemPrompt();

    /** The system instructions of a one-shot question. */
    static juce::String oneShotSystemPrompt();

    static juce::String imageMemorySystemPrompt();
    static juce::String audioMemorySystemPrompt();

    /** The image as the model receives it: at most 1024 pixels on the larger side, transparency
        drawn over white, JPEG at quality 0.85, as a data URL. Empty when the file cannot be read
        or decoded. */
    static juce::String imageDataUrl (const juce::File& imageFile);

    /** An image content part {"type": "image_url", ...} for the data URL. */
    static juce::var imagePart (const juce::String& dataUrl);

    /** A text content part. */
    static juce::var textPart (const juce::String& text);

    static constexpr juce::int64 maxAudioBytes = 50 * 1048576;

    struct AudioCheck
    {
        bool ok = false;
        juce::String format;  // "mp3" or "wav"
        juce::String reason;  // why the file cannot be sent, when not ok
    };

    /** Whether an attached audio file can be referenced in the request. */
    static AudioCheck checkAudioFile (const juce::File& audioFile);

    /** The audio content part with the storage-path placeholder. */
    static juce::var audioPart (const juce::String& format);

    /** "mp3" for a ".mp3" file (any case), otherwise "wav". */
    static juce::String audioFormatFor (const juce::File& audioFile);
};
