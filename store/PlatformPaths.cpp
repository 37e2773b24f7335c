#include "store/PlatformPaths.h"

namespace PlatformPaths
{
juce::File profileRoot()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".tonehaven");
}

void initialise()
{
    profileRoot().createDirectory();
}
}
