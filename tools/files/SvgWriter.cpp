/*
 * Builds an SVG picture as text: each drawing call appends finished elements to one shared string,
 * and toString() wraps that string in the header and the closing tag. Elements are painted in the
 * order they were added, so the background rectangle from the constructor lies under everything
 * else. Coordinates go through number(), colours through paint() and text content through
 * escape().
 */
#include "tools/files/SvgWriter.h"

namespace
{
juce::String number (float value)
{
    // Two decimals are finer than any screen; trailing zeros go.
    auto text = juce::String (value, 2);
    // Only text with a point is trimmed, or 100 would shrink to 1. 12.50 becomes 12.5, and 3.00
    // loses its zeros, then its point.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative such as -0.001 rounds to -0.00, which the trimming turns into -0.
    return text == "-0" ? juce::String ("0") : text;
}

juce::String paint (const char* attribute, juce::Colour colour)
{
    juce::String text;
    text << attribute << "=\"#" << colour.toDisplayString (false).toLowerCase() << '"';
    // The hex form carries no alpha, so a translucent colour needs a second attribute, named after
    // the first: fill gets fill-opacity.
    if (! colour.isOpaque())
        text << ' ' << attribute << "-opacity=\"" << number (colour.getFloatAlpha()) << '"';
    return text;
}
} // namespace

SvgWriter::SvgWriter (int w, int h, juce::Colour background) : width (w), height (h)
{
    fill ({ 0.0f, 0.0f, (float) w, (float) h }, background);
}

void SvgWriter::fill (juce::Rectangle<float> area, juce::Colour colour)
{
    if (area.isEmpty())
        return;
    body << "<rect x=\"" << number (area.getX()) << "\" y=\"" << number (area.getY()) << "\" width=\""
         << number (area.getWidth()) << "\" height=\"" << number (area.getHeight()) << "\" " << paint ("fill", colour)
         << "/>\n";
}

void SvgWriter::fillAll (const std::vector<juce::Rectangle<float>>& areas, juce::Colour colour)
{
    juce::String path;
    // Each area is a closed subpath: x 2, y 3, width 1 and height 5 give M2 3h1v5h-1z, where z
    // draws the last edge.
    for (const auto& a : areas)
        if (! a.isEmpty())
            path << 'M' << number (a.getX()) << ' ' << number (a.getY()) << 'h' << number (a.getWidth()) << 'v'
                 << number (a.getHeight()) << 'h' << number (-a.getWidth()) << 'z';
    if (path.isNotEmpty())
        body << "<path d=\"" << path << "\" " << paint ("fill", colour) << "/>\n";
}

void SvgWriter::text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                      const juce::Font& font, juce::Colour colour)
{
    // The anchor tells the viewer which point of the text x marks, so its width need not be
    // measured here.
    float x = area.getCentreX();
    const char* anchor = "middle";
    if (justification.testFlags (juce::Justification::left))
    {
        x = area.getX();
        anchor = "start";
    }
    else if (justification.testFlags (juce::Justification::right))
    {
        x = area.getRight();
        anchor = "end";
    }
    // The baseline sits where juce::Graphics puts it for vertically centred text.
    const float baseline = area.getCentreY() - font.getHeight() * 0.5f + font.getAscent();
    body << "<text x=\"" << number (x) << "\" y=\"" << number (baseline) << "\" font-family=\"sans-serif\" font-size=\""
         << number (font.getHeightInPoints()) << "\" text-anchor=\"" << anchor << "\" "
         << paint ("fill", colour) << '>' << escape (text) << "</text>\n";
}

juce::String SvgWriter::toString() const
{
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
         << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
         << body << "</svg>\n";
    return text;
}

juce::String SvgWriter::escape (const juce::String& text)
{
    // The ampersand must go first, or those of the other entities would be escaped a second time.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}
