#pragma once

struct _XDisplay;

namespace testsupport
{
    /** JUCE looks up a handful of window-manager atoms only if they already exist, and a bare
        virtual display without a window manager has none, so its first window property request
        fails. This creates them and keeps its connection open, so the server does not reset them,
        for as long as it lives. Does nothing without a DISPLAY. */
    class BareDisplay
    {
    public:
        BareDisplay();
        ~BareDisplay();
        BareDisplay (const BareDisplay&) = delete;
        BareDisplay& operator= (const BareDisplay&) = delete;

    private:
        _XDisplay* display = nullptr;
    };
}
