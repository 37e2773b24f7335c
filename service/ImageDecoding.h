#pragma once

#include <juce_graphics/juce_graphics.h>

/** Decoding of pictures that come from outside (attachments, avatars, pictures in answers):
    PNG, JPEG and GIF through the framework's formats, WebP through libwebp, each trying the other
    when it fails. Every decoder reads the picture's size from its header first and refuses
    anything wider or taller than maxSide before a pixel buffer is made. Results are ARGB images
    (premultiplied BGRA in memory).

    Stateless; any thread. */
namespace ImageDecoding
{
    constexpr int maxSide = 16384;

    /** "RIFF", four bytes, "WEBP": at least twelve bytes. */
    bool looksLikeWebP (const void* data, size_t size) noexcept;

    /** Width and height as a PNG, JPEG, GIF or WebP header states them; false for anything else. */
    bool readDimensions (const void* data, size_t size, int& width, int& height);

    juce::Image decodeImageWebP (const void* data, size_t size);
    /** The framework's formats (PNG, JPEG, GIF), after the header's size was checked. */
    juce::Image decodeImagePlatform (const void* data, size_t size);
    /** WebP-looking bytes go to libwebp first, the rest to the framework's formats first; the
        other decoder is tried when the first fails. Invalid when neither can read the bytes. */
    juce::Image decodeImageNative (const void* data, size_t size);

    /** decodeImageNative over a file's bytes; files over maxFileBytes are not read. */
    juce::Image loadFile (const juce::File& file, juce::int64 maxFileBytes = 64 * 1024 * 1024);
}
