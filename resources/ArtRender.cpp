// Renders one SVG drawing of ours into a PNG of a given pixel size. The build uses it to make the
// raster images of the resource table from their vector sources, so no binary art is committed.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: tonehaven_art_render SOURCE.svg OUTPUT.png WIDTH HEIGHT\n";
        return 2;
    }

    const juce::File source (juce::String::fromUTF8 (argv[1]));
    const juce::File output (juce::String::fromUTF8 (argv[2]));
    const int width = juce::String (argv[3]).getIntValue();
    const int height = juce::String (argv[4]).getIntValue();
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
    {
        std::cerr << "tonehaven_art_render: bad size " << argv[3] << " x " << argv[4] << "\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto xml = juce::parseXML (source);
    auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawable == nullptr)
    {
        std::cerr << "tonehaven_art_render: cannot read " << source.getFullPathName() << "\n";
        return 1;
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        // The whole canvas (view box), not just the ink, fills the image.
        auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable.get());
        auto area = composite != nullptr ? composite->getContentArea() : drawable->getDrawableBounds();
        drawable->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                     .getTransformToFit (area, { 0.0f, 0.0f, (float) width, (float) height }));
    }

    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "tonehaven_art_render: cannot write " << output.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
