#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Tonehaven
{
    /** A buffered file stream that remembers whether a read came back short, i.e. asked for bytes
        past the end of the file. A decoder of uncompressed audio reads exactly the sample bytes
        its header announces, so a short read while samples are read means the file was cut off
        (the framework's readers would quietly fill the gap with silence).

        Threading: used by one thread. */
    class ShortReadGuardStream final : public juce::InputStream
    {
    public:
        explicit ShortReadGuardStream (const juce::File& file);

        /** False when the file could not be opened for reading. */
        bool openedOk() const noexcept { return source != nullptr; }

        bool hadShortRead() const noexcept { return shortRead; }
        void clearShortRead() noexcept { shortRead = false; }

        juce::int64 getTotalLength() override;
        bool isExhausted() override;
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override;
        bool setPosition (juce::int64 newPosition) override;

    private:
        static constexpr int bufferSize = 1 << 16;

        std::unique_ptr<juce::InputStream> source;
        bool shortRead = false;
    };
}
