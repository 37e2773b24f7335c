/*
 * Opens the file through RegularFileStream and, only if it is a regular file, wraps it in a 64 KiB
 * buffered stream that owns it. Every call forwards there; with no source, length and position
 * read 0.
 */
#include "analysis/ShortReadGuardStream.h"

namespace Tonehaven
{
ShortReadGuardStream::ShortReadGuardStream (const juce::File& file)
{
    auto in = std::make_unique<RegularFileStream> (file);
    openStatus = in->getStatus();
    if (openStatus == RegularFileStream::Status::ok)
        source = std::make_unique<juce::BufferedInputStream> (in.release(), bufferSize, true);
}

juce::int64 ShortReadGuardStream::getTotalLength()
{
    return source != nullptr ? source->getTotalLength() : 0;
}

bool ShortReadGuardStream::isExhausted()
{
    const bool exhausted = source == nullptr || source->isExhausted();
    // The flag sticks until clearShortRead, however often the end is probed later.
    endProbed = endProbed || exhausted;
    return exhausted;
}

int ShortReadGuardStream::read (void* destBuffer, int maxBytesToRead)
{
    if (source == nullptr)
        return 0;
    const int n = source->read (destBuffer, maxBytesToRead);
    // Any request not filled completely counts, whatever the cause.
    if (n < maxBytesToRead)
        shortRead = true;
    return n;
}

juce::int64 ShortReadGuardStream::getPosition()
{
    return source != nullptr ? source->getPosition() : 0;
}

bool ShortReadGuardStream::setPosition (juce::int64 newPosition)
{
    return source != nullptr && source->setPosition (newPosition);
}
}
