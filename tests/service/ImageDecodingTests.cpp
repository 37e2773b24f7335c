#include "plugin/ChatTurnBuilder.h"
#include "service/ImageDecoding.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <zlib.h>

namespace
{
    /** A lossless WebP of the given straight-alpha RGBA pixels. */
    juce::MemoryBlock encodeWebP (const std::vector<juce::uint8>& rgba, int width, int height)
    {
        juce::uint8* output = nullptr;
        const auto size = WebPEncodeLosslessRGBA (rgba.data(), width, height, width * 4, &output);
        juce::MemoryBlock block (output, size);
        WebPFree (output);
        return block;
    }

    juce::MemoryBlock encodeWith (juce::ImageFileFormat& format, int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** A PNG whose header claims a size its data does not have: only the header is read. */
    juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height)
    {
        juce::MemoryOutputStream out;
        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        out.write (signature, sizeof (signature));
        juce::uint8 chunk[17] = { 'I', 'H', 'D', 'R' };
        for (int i = 0; i < 4; ++i)
        {
            chunk[4 + i] = (juce::uint8) (width >> (24 - 8 * i));
            chunk[8 + i] = (juce::uint8) (height >> (24 - 8 * i));
        }
        chunk[12] = 8;  // bit depth
        chunk[13] = 6;  // RGBA
        out.writeIntBigEndian (13);
        out.write (chunk, sizeof (chunk));
        out.writeIntBigEndian ((int) crc32 (0, chunk, sizeof (chunk)));
        return out.getMemoryBlock();
    }
}

TEST (ImageDecoding, WebPDecodesToPremultipliedPixels)
{
    // Opaque red, opaque green / half-transparent white, transparent.
    const std::vector<juce::uint8> rgba { 255, 0, 0, 255,   0, 255, 0, 255,
                                          255, 255, 255, 128, 0, 0, 0, 0 };
    const auto webp = encodeWebP (rgba, 2, 2);
    ASSERT_TRUE (ImageDecoding::looksLikeWebP (webp.getData(), webp.getSize()));

    const auto image = ImageDecoding::decodeImageNative (webp.getData(), webp.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (0xff00ff00));
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    // In memory: blue, green, red, alpha, with the colour multiplied by alpha.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto* halfWhite = pixels.getPixelPointer (0, 1);
    EXPECT_EQ (halfWhite[3], 128);
    EXPECT_NEAR (halfWhite[0], 128, 1);
    EXPECT_NEAR (halfWhite[2], 128, 1);
}

TEST (ImageDecoding, EachFormatGoesToItsDecoderAndTheOtherIsTriedAfter)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto pngBytes = encodeWith (png, 17, 9, juce::Colours::orange);
    const auto jpegBytes = encodeWith (jpeg, 17, 9, juce::Colours::orange);

    for (const auto* bytes : { &pngBytes, &jpegBytes })
    {
        int w = 0, h = 0;
        ASSERT_TRUE (ImageDecoding::readDimensions (bytes->getData(), bytes->getSize(), w, h));
        EXPECT_EQ (w, 17);
        EXPECT_EQ (h, 9);
        const auto image = ImageDecoding::decodeImageNative (bytes->getData(), bytes->getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 17);
    }

    // Eleven bytes starting "RIFF" are not WebP; twelve with "WEBP" are, and when libwebp cannot
    // read them the framework's formats get their turn (and cannot either).
    const char almost[] = "RIFF\x04\x00\x00\x00WEB";
    EXPECT_FALSE (ImageDecoding::looksLikeWebP (almost, 11));
    const char riffWebp[] = "RIFF\x04\x00\x00\x00WEBPjunk";
    EXPECT_TRUE (ImageDecoding::looksLikeWebP (riffWebp, 12));
    EXPECT_FALSE (ImageDecoding::decodeImageNative (riffWebp, 16).isValid());

    // Bytes no decoder reads give nothing.
    const char garbage[] = "not a picture at all";
    EXPECT_FALSE (ImageDecoding::decodeImageNative (garbage, sizeof (garbage)).isValid());
    EXPECT_FALSE (ImageDecoding::decodeImageNative (nullptr, 10).isValid());
    EXPECT_FALSE (ImageDecoding::decodeImageNative (garbage, 0).isValid());
}

TEST (ImageDecoding, OversizedPicturesAreRefusedFromTheirHeader)
{
    // The header is all there is: a decoder that trusted it would try to allocate gigabytes.
    for (auto [w, h] : { std::pair<juce::uint32, juce::uint32> { 16385, 1 }, { 1, 16385 }, { 100000, 100000 }, { 0x7fffffff, 2 } })
    {
        const auto header = pngClaiming (w, h);
        int rw = 0, rh = 0;
        ASSERT_TRUE (ImageDecoding::readDimensions (header.getData(), header.getSize(), rw, rh));
        EXPECT_FALSE (ImageDecoding::decodeImageNative (header.getData(), header.getSize()).isValid()) << w << "x" << h;
    }

    // The largest side allowed decodes.
    juce::PNGImageFormat png;
    const auto wide = encodeWith (png, ImageDecoding::maxSide, 1, juce::Colours::black);
    EXPECT_EQ (ImageDecoding::decodeImageNative (wide.getData(), wide.getSize()).getWidth(), ImageDecoding::maxSide);
}

TEST (ImageDecoding, AWebPAttachmentIsSentAsAPicture)
{
    testsupport::TempDir dir;
    const std::vector<juce::uint8> rgba (8 * 8 * 4, 200);
    const auto webp = encodeWebP (rgba, 8, 8);
    const auto file = dir.file ("eq curve.webp");
    ASSERT_TRUE (file.replaceWithData (webp.getData(), webp.getSize()));
    EXPECT_TRUE (ChatTurnBuilder::imageDataUrl (file).startsWith ("data:image/jpeg;base64,"));
    EXPECT_TRUE (ImageDecoding::loadFile (file).isValid());
}
