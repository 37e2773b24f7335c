#pragma once

#include <juce_core/juce_core.h>

/** Small rules about attached files that the window and the command line share. Any thread. */
namespace AttachmentFiles
{
    /** ".png", ".jpg", ".jpeg" or ".webp", in any case. */
    bool isImageUpload (const juce::File& file);
    /** ".wav", ".mp3", ".m4a" or ".flac", in any case (only WAV and MP3 can be sent). */
    bool isAudioExtension (const juce::File& file);

    /** "512 B", "17 KB", "20.0 MB". */
    juce::String formatBytesHuman (juce::int64 bytes);
    /** "7:01"; a negative or non-finite duration reads "0:00". */
    juce::String formatDurationHuman (double seconds);

    /** A copy of the image in the attachment cache named by its content (lower-case hex MD5 plus
        the lower-cased extension), so a later turn can attach it again after the original moved.
        The same picture is stored once. Returns the source itself when it does not exist or the
        copy could not be made. */
    juce::File copyImageIntoAttachmentCache (const juce::File& file, const juce::File& cacheDir);
    /** The same into the profile's attachment cache. */
    juce::File copyImageIntoAttachmentCache (const juce::File& file);
}
