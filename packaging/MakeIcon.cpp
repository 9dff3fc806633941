// Draws the application icon with the editor's own painting: the night sky with its moon and
// the sheep asleep by the fence, written as a square PNG.
//
//   moonwhisper-make-icon OUTPUT.png [SIZE]

#include "editor/Painting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: moonwhisper-make-icon OUTPUT.png [SIZE]" << std::endl;
        return 2;
    }
    const int size = argc == 3 ? juce::String (argv[2]).getIntValue() : 256;
    if (size < 16 || size > 1024)
    {
        std::cerr << "moonwhisper-make-icon: error: size must be 16 to 1024" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // Painted at the editor's scale, on a 256-pixel square, then resampled.
    constexpr int canvas = 256;
    juce::Image image (juce::Image::ARGB, canvas, canvas, true);
    {
        juce::Graphics g (image);
        g.reduceClipRegion (juce::Path ([]
        {
            juce::Path p;
            p.addRoundedRectangle (0.0f, 0.0f, (float) canvas, (float) canvas, canvas * 0.18f);
            return p;
        }()));
        hush::paintNightSky (g, { 0, 0, canvas, canvas }, 0.0);
        hush::paintSheepScene (g, { 0.0f, canvas * 0.42f, (float) canvas, canvas * 0.58f }, 0.0f, true, 0.0);
    }
    if (size != canvas)
        image = image.rescaled (size, size, juce::Graphics::highResamplingQuality);

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "moonwhisper-make-icon: error: cannot write '" << output.getFullPathName() << "'" << std::endl;
        return 1;
    }
    return 0;
}
