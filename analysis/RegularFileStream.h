#pragma once

#include <juce_core/juce_core.h>

namespace Tonehaven
{
    /** Reads a file only if it is a regular file. The path is opened without blocking and checked
        on the open descriptor, so a FIFO with no writer, a device or a path swapped for one after
        an earlier check is refused at once instead of stalling the reader forever.

        Threading: used by one thread. */
    class RegularFileStream final : public juce::InputStream
    {
    public:
        enum class Status { ok, cannotOpen, notRegular };

        explicit RegularFileStream (const juce::File& file);
        ~RegularFileStream() override;

        Status getStatus() const noexcept { return status; }

        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= size; }
        int read (void* destBuffer, int maxBytesToRead) override;
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override;

    private:
        int fd = -1;
        juce::int64 size = 0;
        juce::int64 position = 0;
        Status status = Status::cannotOpen;

        JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
    };
}
