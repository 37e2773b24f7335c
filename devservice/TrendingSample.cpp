#include "devservice/TrendingSample.h"

#include "devservice/JsonBuild.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
    struct Pick
    {
        const char* id;
        const char* title;
        const char* category;
        const char* blurb;
        const char* page;
    };

    const Pick picks[] = {
        { "glass-tilt-eq", "Glass Tilt EQ", "tool",
          "A one-knob tilt that leans a whole mix brighter or warmer without touching its level.", "/tools/glass-tilt-eq" },
        { "tape-drift-saturator", "Tape Drift Saturator", "tool",
          "Gentle tape warmth with a wow-and-flutter control for lo-fi drums and keys.", "/tools/tape-drift-saturator" },
        { "room-bloom-reverb", "Room Bloom Reverb", "tool",
          "Small rooms that swell into halls, with a ducker that keeps vocals clear.", "/tools/room-bloom-reverb" },
        { "bus-glue-2to1", "Bus glue at 2:1", "technique",
          "Slow attack, auto release and two decibels of reduction make a mix bus sit together.", "/techniques/bus-glue" },
        { "haas-clap-width", "Claps wide with a short delay", "technique",
          "Delay one side by 12 ms to spread claps and snares without a chorus wobble.", "/techniques/haas-width" },
        { "mono-low-end", "Mono below 120 Hz", "technique",
          "Fold the sub and kick to mono so the low end hits the same on every speaker.", "/techniques/mono-low-end" },
    };

    // A picture of the pick's own colours: a gradient, soft circles and a wave, varied by its id.
    juce::Image drawPicture (const juce::String& id)
    {
        const auto seed = (juce::int64) id.hashCode64();
        juce::Random random (seed);
        const auto hue = random.nextFloat();
        const auto top = juce::Colour::fromHSV (hue, 0.65f, 0.85f, 1.0f);
        const auto bottom = juce::Colour::fromHSV (std::fmod (hue + 0.15f, 1.0f), 0.75f, 0.45f, 1.0f);

        juce::Image image (juce::Image::RGB, 640, 448, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 640.0f, 448.0f, false));
        g.fillAll();

        for (int i = 0; i < 5; ++i)
        {
            const auto r = 40.0f + random.nextFloat() * 140.0f;
            g.setColour (juce::Colours::white.withAlpha (0.08f + random.nextFloat() * 0.12f));
            g.fillEllipse (random.nextFloat() * 640.0f - r, random.nextFloat() * 448.0f - r, 2.0f * r, 2.0f * r);
        }

        juce::Path wave;
        const auto cycles = 1.5f + random.nextFloat() * 3.0f;
        for (int x = 0; x <= 640; x += 4)
        {
            const auto y = 300.0f + 50.0f * std::sin ((float) x / 640.0f * cycles * juce::MathConstants<float>::twoPi);
            if (x == 0)
                wave.startNewSubPath (0.0f, y);
            else
                wave.lineTo ((float) x, y);
        }
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.strokePath (wave, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return image;
    }
}

int TrendingSample::weekVersion (juce::Time at)
{
    // The ISO week belongs to the year of its Thursday.
    const int weekday = (at.getDayOfWeek() + 6) % 7;   // Monday 0
    const auto thursday = at + juce::RelativeTime::days (3 - weekday);
    const int week = thursday.getDayOfYear() / 7 + 1;
    return thursday.getYear() * 100 + week;
}

juce::String TrendingSample::manifest (const juce::String& origin, juce::Time at)
{
    const int weekday = (at.getDayOfWeek() + 6) % 7;
    const auto monday = at - juce::RelativeTime::days (weekday);

    juce::Array<juce::var> items;
    for (auto& p : picks)
        items.add (JsonBuild::object ({ { "id", p.id },
                                        { "title", p.title },
                                        { "blurb", p.blurb },
                                        { "image_url", origin + imagesPath + "/" + p.id + ".png" },
                                        { "click_url", origin + p.page },
                                        { "category", p.category } }));

    return JsonText::toString (JsonBuild::object ({ { "version", weekVersion (at) },
                                                    { "valid_from", "Week of " + monday.formatted ("%d %B %Y") },
                                                    { "items", items } }));
}

std::optional<std::string> TrendingSample::picture (const juce::String& fileName)
{
    if (! fileName.endsWith (".png"))
        return std::nullopt;
    const auto id = fileName.dropLastCharacters (4);

    bool known = false;
    for (auto& p : picks)
        known = known || id == p.id;
    if (! known)
        return std::nullopt;

    std::lock_guard<std::mutex> l (lock);
    auto it = drawn.find (id);
    if (it == drawn.end())
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (drawPicture (id), out);
        it = drawn.emplace (id, std::string (static_cast<const char*> (out.getData()), out.getDataSize())).first;
    }
    return it->second;
}
