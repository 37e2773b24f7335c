// A second process for the sign-in tests: it shares the token files (and the refresh lock) of the
// test process through $HOME.
//
//   tonehaven_account_probe write NAME VALUE_A VALUE_B COUNT   alternately writes both values
//   tonehaven_account_probe read NAME VALUE_A VALUE_B COUNT    prints every text that was neither value,
//                                                              then "found N missing N unreadable N"
//   tonehaven_account_probe token ORIGIN KEY MACHINE_ID_FILE   prints getValidAccessToken (60, false)
#include "account/LicenseManager.h"
#include "account/SecureTokenStore.h"
#include "service/ServiceEndpoints.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args[0] == "write" && args.size() == 5)
    {
        SecureTokenStore::setMachineIdFileForTesting (juce::File (juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_TEST_MACHINE_ID", {})));
        for (int i = 0; i < args[4].getIntValue(); ++i)
            if (! SecureTokenStore::setSecret (args[1], (i % 2) == 0 ? args[2] : args[3]))
                return 1;
        return 0;
    }

    if (args[0] == "read" && args.size() == 5)
    {
        SecureTokenStore::setMachineIdFileForTesting (juce::File (juce::SystemStats::getEnvironmentVariable ("TONEHAVEN_TEST_MACHINE_ID", {})));
        int found = 0, missing = 0, unreadable = 0;
        for (int i = 0; i < args[4].getIntValue(); ++i)
        {
            auto lookup = SecureTokenStore::getSecretStatus (args[1]);
            found += lookup.status == SecureTokenStore::Status::found ? 1 : 0;
            missing += lookup.status == SecureTokenStore::Status::missing ? 1 : 0;
            unreadable += lookup.status == SecureTokenStore::Status::unreadable ? 1 : 0;
            // Only what should never be there is printed: a quiet pipe never holds the reads up.
            if (lookup.status == SecureTokenStore::Status::found && lookup.text != args[2] && lookup.text != args[3])
                std::cout << lookup.text << "\n";
        }
        std::cout << "found " << found << " missing " << missing << " unreadable " << unreadable << std::endl;
        return 0;
    }

    if (args[0] == "token" && args.size() == 4)
    {
        SecureTokenStore::setMachineIdFileForTesting (juce::File (args[3]));
        ServiceEndpoints::Settings settings = ServiceEndpoints::builtIn();
        settings.webOrigin = settings.siteOrigin = settings.authBaseUrl = args[1];
        settings.authPublicKey = args[2];
        ServiceEndpoints::setOverrides (settings);

        juce::ScopedJuceInitialiser_GUI juceRuntime;
        juce::String token;
        {
            LicenseManager session;
            session.setTimersEnabledForTesting (false);
            session.initialise();
            token = session.getValidAccessToken (60, false);
            session.beginShutdown();
        }
        std::cout << "token " << token << std::endl;
        return token.isNotEmpty() ? 0 : 1;
    }

    std::cerr << "usage: tonehaven_account_probe write NAME A B COUNT | read NAME A B COUNT | token ORIGIN KEY MACHINE_ID_FILE\n";
    return 2;
}
