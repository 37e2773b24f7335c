// Loads the plug-in module, runs and deletes an instance, then shuts JUCE down, which unloads the
// module. Prints whether the module is still mapped afterwards. A hang or crash is the failure.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

static bool moduleIsMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("Tonehaven.so");
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, argv[1]);
        if (found.isEmpty())
            return 3;

        for (int round = 0; round < 2; ++round)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (*found[0], 48000.0, 128, error);
            if (instance == nullptr)
                return 4;

            instance->prepareToPlay (48000.0, 128);
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            buffer.clear();
            instance->processBlock (buffer, midi);
            instance->releaseResources();
        }

        std::cout << "instances-deleted" << std::endl;
        if (! moduleIsMapped())
            return 5;
    }

    std::cout << (moduleIsMapped() ? "still-mapped" : "unloaded") << std::endl;
    return 0;
}
