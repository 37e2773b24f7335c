#pragma once

#include <ostream>

/** tonehaven-chat's --sign-in and --sign-out: the plug-in's own sign-in session, run from a
    terminal. The session ends up in the token store, where the plug-in and later turns find it.
    Needs the JUCE runtime (a message loop); returns the process's exit status. */
namespace SignInCommand
{
    /** Starts the device sign-in, prints the address to open (and opens it in a browser when
        there is one), waits for the result and reports it. */
    int signIn (std::ostream& out, std::ostream& err);

    int signOut (std::ostream& out, std::ostream& err);
}
