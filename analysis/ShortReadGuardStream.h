#pragma once

#include "analysis/RegularFileStream.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace Tonehaven
{
    /** A buffered stream over a regular file that remembers whether a read came back short, i.e.
        asked for bytes past the end of the file, and whether a decoder asked if the end had been
        reached when it had. A decoder of uncompressed audio reads exactly the sample bytes its
        header announces, and the FLAC decoder only looks for the end when it needs more bytes for
        a frame, so either sign while samples are read means the file was cut off (the framework's
        readers would quietly fill the gap with silence).

        Threading: used by one thread. */
    class ShortReadGuardStream final : public juce::InputStream
    {
    public:
        explicit ShortReadGuardStream (const juce::File& file);

        /** Whether the file could be opened, and is a regular file. */
        RegularFileStream::Status getOpenStatus() const noexcept { return openStatus; }

        bool hadShortRead() const noexcept { return shortRead; }
        bool hadEndProbe() const noexcept { return endProbed; }
        void clearShortRead() noexcept { shortRead = endProbed = false; }

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        static constexpr int bufferSize = 1 << 16;

        std::unique_ptr<juce::InputStream> source;
        RegularFileStream::Status openStatus = RegularFileStream::Status::cannotOpen;
        bool shortRead = false;
        bool endProbed = false;
    };
}
