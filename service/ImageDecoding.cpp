/*
 * Reads picture sizes from PNG, GIF, JPEG and WebP headers and decodes pictures into ARGB images,
 * refusing any side over maxSide before pixels are allocated. decodeImageWebP decodes with libwebp
 * straight into the image's own pixel buffer. decodeImagePlatform checks the header size with
 * readDimensions before the framework's loaders run. decodeImageNative sniffs the bytes to pick
 * which decoder to try first and falls back to the other. loadFile adds a file-size cap in front
 * of decodeImageNative.
 */
#include "service/ImageDecoding.h"

#include <webp/decode.h>

#include <cstring>

namespace ImageDecoding
{
    namespace
    {
        const juce::uint8* bytesOf (const void* data) { return static_cast<const juce::uint8*> (data); }

        // The bytes are assembled as unsigned before the cast to int, so a header value at or
        // above 2^31 comes out negative and withinLimits rejects it.
        int bigEndian32 (const juce::uint8* p) { return (int) (((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]); }
        int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
        int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }

        // Needs 24 bytes: the eight-byte signature, then the first chunk, whose type must be IHDR
        // at offset 12, with width and height as big-endian 32-bit values at offsets 16 and 20.
        bool readPng (const juce::uint8* p, size_t size, int& w, int& h)
        {
            static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
            if (size < 24 || std::memcmp (p, signature, sizeof (signature)) != 0 || std::memcmp (p + 12, "IHDR", 4) != 0)
                return false;
            w = bigEndian32 (p + 16);
            h = bigEndian32 (p + 20);
            return true;
        }

        bool readGif (const juce::uint8* p, size_t size, int& w, int& h)
        {
            // Ten bytes cover the six-byte version tag and the two little-endian 16-bit sizes at
            // offsets 6 and 8.
            if (size < 10 || (std::memcmp (p, "GIF87a", 6) != 0 && std::memcmp (p, "GIF89a", 6) != 0))
                return false;
            w = littleEndian16 (p + 6);
            h = littleEndian16 (p + 8);
            return true;
        }

        /** Walks the markers up to the first start-of-frame, which holds the size. */
        bool readJpeg (const juce::uint8* p, size_t size, int& w, int& h)
        {
            if (size < 4 || p[0] != 0xff || p[1] != 0xd8)
                return false;
            size_t i = 2;
            // Each pass needs four bytes from i: the 0xff, the marker code and a two-byte length.
            while (i + 4 <= size)
            {
                if (p[i] != 0xff)
                    return false;
                const auto marker = p[i + 1];
                // A run of 0xff fill bytes is skipped one byte at a time until a real marker code
                // follows.
                if (marker == 0xff)
                {
                    ++i;
                    continue;
                }
                // Markers that carry no length field are stepped over two bytes at a time.
                if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01)
                {
                    i += 2;
                    continue;
                }
                const auto length = (size_t) bigEndian16 (p + i + 2);
                // Every code from 0xc0 to 0xcf is a start of frame except 0xc4, 0xc8 and 0xcc,
                // which are not frames.
                const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
                if (startOfFrame)
                {
                    // After its length, the frame header holds one precision byte, then height and
                    // width as big-endian 16-bit values, so bytes up to i + 8 must exist.
                    if (i + 9 > size || length < 7)
                        return false;
                    h = bigEndian16 (p + i + 5);
                    w = bigEndian16 (p + i + 7);
                    return true;
                }
                if (length < 2)
                    return false;
                // The length counts its own two bytes but not the marker: a segment at i = 2 with
                // length 16 moves i to 20, where the next marker starts.
                i += 2 + length;
            }
            return false;
        }

        // Both sides must be from 1 to maxSide: 16384 × 1 passes, while 16385 × 1 and 0 × 10 do
        // not.
        bool withinLimits (int w, int h) { return w > 0 && h > 0 && w <= maxSide && h <= maxSide; }
    }

    bool looksLikeWebP (const void* data, size_t size) noexcept
    {
        return data != nullptr && size >= 12 && std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (bytesOf (data) + 8, "WEBP", 4) == 0;
    }

    bool readDimensions (const void* data, size_t size, int& width, int& height)
    {
        width = height = 0;
        if (data == nullptr || size == 0)
            return false;
        if (looksLikeWebP (data, size))
            return WebPGetInfo (bytesOf (data), size, &width, &height) != 0;
        const auto* p = bytesOf (data);
        return readPng (p, size, width, height) || readJpeg (p, size, width, height) || readGif (p, size, width, height);
    }

    juce::Image decodeImageWebP (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return {};
        int w = 0, h = 0;
        if (WebPGetInfo (bytesOf (data), size, &w, &h) == 0 || ! withinLimits (w, h))
            return {};

        // The image is made cleared, and any failure below returns an invalid image instead of a
        // partly decoded one.
        juce::Image image (juce::Image::ARGB, w, h, true);
        WebPDecoderConfig config;
        if (WebPInitDecoderConfig (&config) == 0)
            return {};

        VP8StatusCode status;
        {
            // The pixel access is scoped so that it ends before the image is returned.
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            config.output.colorspace = MODE_bgrA;  // premultiplied, as the framework keeps ARGB
            // With external memory, libwebp writes the rows straight into the image's pixels using
            // its stride, and WebPFreeDecBuffer then leaves those pixels in place.
            config.output.is_external_memory = 1;
            config.output.u.RGBA.rgba = pixels.data;
            config.output.u.RGBA.stride = pixels.lineStride;
            config.output.u.RGBA.size = (size_t) pixels.lineStride * (size_t) h;
            status = WebPDecode (bytesOf (data), size, &config);
            WebPFreeDecBuffer (&config.output);
        }
        return status == VP8_STATUS_OK ? image : juce::Image();
    }

    juce::Image decodeImagePlatform (const void* data, size_t size)
    {
        int w = 0, h = 0;
        // The header size is checked first, so an oversized picture is refused before the
        // framework allocates pixels; WebP bytes also pass this check and then depend on loadFrom.
        if (data == nullptr || size == 0 || ! readDimensions (data, size, w, h) || ! withinLimits (w, h))
            return {};
        auto image = juce::ImageFileFormat::loadFrom (data, size);
        // Other formats, such as RGB, are converted so that every result is ARGB.
        if (image.isValid() && image.getFormat() != juce::Image::ARGB)
            image = image.convertedToFormat (juce::Image::ARGB);
        return image;
    }

    juce::Image decodeImageNative (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return {};
        // Either way, the other decoder is the fallback, so bytes that look like one format but
        // are another can still decode.
        if (looksLikeWebP (data, size))
        {
            auto image = decodeImageWebP (data, size);
            return image.isValid() ? image : decodeImagePlatform (data, size);
        }
        auto image = decodeImagePlatform (data, size);
        return image.isValid() ? image : decodeImageWebP (data, size);
    }

    juce::Image loadFile (const juce::File& file, juce::int64 maxFileBytes)
    {
        // The size is checked before reading, so a file over the limit (64 MiB by default) is
        // never loaded into memory.
        if (! file.existsAsFile() || file.getSize() > maxFileBytes)
            return {};
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        return decodeImageNative (bytes.getData(), bytes.getSize());
    }
}
