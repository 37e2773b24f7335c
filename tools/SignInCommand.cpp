/*
 * Runs the chat tool's sign-in and sign-out against a LicenseManager session and reports on the
 * streams it is given. signIn initialises the session and stops early if it is already signed in.
 * Otherwise it starts the sign-in, prints the address and pumps the message loop until the state
 * leaves WaitingForBrowser. signOut reads the saved tokens through AuthSessionFiles only to choose
 * its message, then clears the session with a LicenseManager that was never initialised. Each path
 * calls beginShutdown before returning 0 for success or 1 for failure.
 */
#include "SignInCommand.h"

#include "account/AuthSessionFiles.h"
#include "account/LicenseManager.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{
    // Gives "name <email>", the name alone, the email alone, or "your account" when both are
    // empty.
    juce::String describeUser (const LicenseManager& session)
    {
        auto name = session.getUserDisplayName();
        const auto email = session.getUserEmail();
        if (name.isEmpty())
            return email.isNotEmpty() ? email : juce::String ("your account");
        return email.isNotEmpty() ? name + " <" + email + ">" : name;
    }
}

namespace SignInCommand
{
    int signIn (std::ostream& out, std::ostream& err)
    {
        LicenseManager session;
        // The session is initialised before its state is read, so the already-signed-in check sees
        // a restored session.
        session.initialise();
        if (session.getState() == LicenseManager::AuthState::SignedIn)
        {
            out << "Already signed in as " << describeUser (session) << " (--sign-out ends the session).\n";
            session.beginShutdown();
            return 0;
        }

        session.signIn();
        // Any state other than WaitingForBrowser right after signIn counts as a failure and is
        // reported with the session's error message.
        if (session.getState() != LicenseManager::AuthState::WaitingForBrowser)
        {
            err << "tonehaven-chat: " << session.getErrorMessage() << "\n";
            session.beginShutdown();
            return 1;
        }

        out << "Open this address in a browser to sign in:\n  " << session.getSignInUrl() << "\n"
            << (session.didOpenBrowser() ? "(It was opened in your browser.) " : "")
            << "Waiting for the sign-in to complete..." << std::endl;

        // Dots go only to an interactive stderr, so piped output stays free of them.
        const bool onTerminal = ::isatty (STDERR_FILENO) == 1;
        int dots = 0;
        // There is no timeout: the wait lasts until the session leaves WaitingForBrowser. With 250
        // ms slices and a dot every fourth slice, a dot appears about once a second.
        while (session.getState() == LicenseManager::AuthState::WaitingForBrowser)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
            if (onTerminal && ++dots % 4 == 0)
                err << "." << std::flush;
        }
        // The dots are closed with a newline only when at least one dot was printed.
        if (onTerminal && dots >= 4)
            err << "\n";

        const bool signedIn = session.getState() == LicenseManager::AuthState::SignedIn;
        if (signedIn)
            out << "Signed in as " << describeUser (session) << ".\n";
        else
            err << "tonehaven-chat: " << session.getErrorMessage() << "\n";
        session.beginShutdown();
        return signedIn ? 0 : 1;
    }

    int signOut (std::ostream& out, std::ostream&)
    {
        // Not initialised: a start-up check running in the background could save the session
        // again after it was cleared.
        const auto saved = AuthSessionFiles::load (juce::Time::currentTimeMillis());
        // Either an access token or a refresh token counts as a saved session.
        const bool wasSignedIn = saved.accessToken.isNotEmpty() || saved.refreshToken.isNotEmpty();
        LicenseManager session;
        session.signOut();
        out << (wasSignedIn ? "Signed out.\n" : "Not signed in.\n");
        session.beginShutdown();
        return 0;
    }
}
