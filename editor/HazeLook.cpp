/*
 * Draws buttons, toggles, popup menus, combo boxes and sliders in one palette, with shapes
 * computed from each control's size at every paint. The constructor hands the same palette to
 * JUCE's colour ids, for the parts that JUCE's own drawing colours by id. The drawing methods keep
 * no state: a control's toggle, hover, focus or enabled state is read or passed in at each call.
 * Some methods depend on each other's measures: button text takes its size from the button font
 * method, and the combo box label is placed to end where the arrow begins.
 */
#include "editor/HazeLook.h"

#include "editor/FontHelper.h"
#include "editor/Palette.h"

#include <cmath>

namespace hush
{
HazeLook::HazeLook()
{
    // The drawing methods below name palette colours directly and do not look up these ids, so a
    // colour changed here must be changed there too, for instance the combo box's background and
    // arrow.
    setColour (juce::ResizableWindow::backgroundColourId, night);
    setColour (juce::Label::textColourId, lavender);
    setColour (juce::ComboBox::textColourId, lavender);
    setColour (juce::ComboBox::backgroundColourId, panel);
    setColour (juce::ComboBox::outlineColourId, outline);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, skyMid);
    setColour (juce::PopupMenu::textColourId, lavender);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, skyGlow);
    setColour (juce::PopupMenu::highlightedTextColourId, starlight);
    setColour (juce::Slider::textBoxTextColourId, lavender);
    setColour (juce::Slider::textBoxBackgroundColourId, panel);
    setColour (juce::Slider::textBoxOutlineColourId, outline);
    setColour (juce::TextButton::textColourOffId, lavender);
    setColour (juce::TextButton::textColourOnId, night);
    setColour (juce::TooltipWindow::backgroundColourId, skyMid);
}

void HazeLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool highlighted, bool down)
{
    // Half a pixel in on each side, the one-pixel outline is centred on the edge pixels and stays
    // whole within the button's bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();
    // The cast picks the overload whose alpha runs from 0 to 255 (224 is about 0.88); a plain int
    // would be ambiguous with the float one. Hovering changes only a button that is off.
    auto fill = on ? accent.withAlpha ((juce::uint8) 224) : panel.withAlpha (highlighted ? 0.95f : 0.66f);
    if (down)
        fill = fill.darker (0.15f);
    g.setColour (fill);
    g.fillRoundedRectangle (area, 9.0f);
    g.setColour (on ? accent : outline);
    g.drawRoundedRectangle (area, 9.0f, 1.0f);
}

juce::Font HazeLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text leaves 8 pixels of the height free until it reaches its cap: a button 20 high gets
    // 12, and one of 23 or more gets 15.
    return makeFont ((float) juce::jmin (buttonHeight - 8, 15));
}

void HazeLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.getToggleState() ? night : lavender);
    const juce::Rectangle<int> area (6, 0, juce::jmax (0, button.getWidth() - 12), button.getHeight());
    // One line only: text too wide for the area is squeezed to no less than 0.9 of its width
    // before it is cut short.
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.9f);
}

void HazeLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const float h = (float) button.getHeight();
    // The switch is at most 18 high and centred vertically. At a height of 30, d is 18, the track
    // is 33.3 wide and top is 6.
    const float d = juce::jmin (h, 18.0f);
    const float sw = d * 1.85f;
    const float r = d * 0.5f;
    const float top = h * 0.5f - r;
    const juce::Rectangle<float> track (0.0f, top, sw, d);
    const bool on = button.getToggleState();

    g.setColour (on ? accent.withAlpha ((juce::uint8) 217) : panel.withAlpha (highlighted ? 0.95f : 0.7f));
    g.fillRoundedRectangle (track, r);
    g.setColour (on ? accent : outline);
    g.drawRoundedRectangle (track, r, 1.0f);

    // The knob is d - 4 across, which leaves a gap of 2 at either end: with d = 18 it spans 17.3
    // to 31.3 of the 33.3 when on, and 2 to 16 when off.
    const float kx = on ? sw - d + 2.0f : 2.0f;
    g.setColour (on ? night.withAlpha ((juce::uint8) 217) : moonlight);
    g.fillEllipse (kx, top + 2.0f, d - 4.0f, d - 4.0f);

    g.setColour (lavender);
    g.setFont (makeFont (13.0f));
    const int textX = (int) sw + 9;
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> ((float) textX, 0.0f, (float) juce::jmax (0, button.getWidth() - textX), h),
                juce::Justification::centredLeft, true);
}

void HazeLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (skyMid);
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 8.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 8.0f, 1.0f);
}

void HazeLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));
    g.setColour (panel);
    g.fillRoundedRectangle (area, 9.0f);
    g.setColour (box.hasKeyboardFocus (false) ? accent.withAlpha ((juce::uint8) 140) : outline);
    g.drawRoundedRectangle (area, 9.0f, 1.0f);

    // The arrow is placed from the right edge, not from the button area passed in: in a box 100
    // wide it spans 80.5 to 88.5.
    const float ax = area.getRight() - 15.0f;
    const float cy = area.getCentreY();
    juce::Path arrow;
    arrow.addTriangle (ax - 4.0f, cy - 2.0f, ax + 4.0f, cy - 2.0f, ax, cy + 3.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 230));
    g.fillPath (arrow);
}

juce::Font HazeLook::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (13.5f);
}

void HazeLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Ends 19 pixels before the right edge, so that the text stops at the arrow drawn by
    // drawComboBox; move one and the other must follow.
    label.setBounds (11, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font HazeLook::getLabelFont (juce::Label&)
{
    return makeFont (13.0f);
}

void HazeLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::IncDecButtons)
        return;

    const float fx = (float) x, fw = (float) width;
    const float cy = (float) y + (float) height * 0.5f;
    g.setColour (outline);
    g.fillRoundedRectangle (juce::Rectangle<float> (fx, cy - 2.0f, fw, 4.0f), 2.0f);

    // sliderPos is an x in the component's coordinates, not a proportion: with x = 10, width = 100
    // and sliderPos = 60 the filled part is 50 long. The limits keep the fill and the thumb's
    // centre on the track.
    const float filled = juce::jlimit (0.0f, fw, sliderPos - fx);
    g.setColour (accent.withAlpha ((juce::uint8) 217));
    g.fillRoundedRectangle (juce::Rectangle<float> (fx, cy - 2.0f, filled, 4.0f), 2.0f);

    const float tx = juce::jlimit (fx, fx + fw, sliderPos);
    // The halo is the only part that shows whether the slider is enabled.
    g.setColour (moonlight.withAlpha (slider.isEnabled() ? 0.22f : 0.1f));
    g.fillEllipse (tx - 11.0f, cy - 11.0f, 22.0f, 22.0f);
    g.setColour (moonlight);
    g.fillEllipse (tx - 6.0f, cy - 6.0f, 12.0f, 12.0f);
    g.setColour (moonlight.darker (0.2f).withAlpha ((juce::uint8) 128));
    g.fillEllipse (tx - 2.5f, cy - 3.0f, 3.0f, 3.0f);
}

void HazeLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                 float startAngle, float endAngle, juce::Slider&)
{
    // Takes 4 pixels off each side; the larger dimension's spare room is split evenly, so the dial
    // stays round and centred.
    const float iw = (float) juce::jmax (0, width - 8);
    const float ih = (float) juce::jmax (0, height - 8);
    const float cx = (float) x + 4.0f + iw / 2.0f;
    const float cy = (float) y + 4.0f + ih / 2.0f;
    const float r = juce::jmin (iw, ih) / 2.0f;
    const float angle = startAngle + proportion * (endAngle - startAngle);

    g.setColour (panel);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, endAngle, true);
    g.setColour (outline.withAlpha ((juce::uint8) 230));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, angle, true);
    g.setColour (accent);
    g.strokePath (value, stroke);

    // For a 48 by 48 area r is 20: the arc's stroke covers radii 15.5 to 18.5 and the dot 10 to
    // 14, so they do not touch.
    const float distance = r - 8.0f;
    const float halfPi = juce::MathConstants<float>::halfPi;
    g.setColour (starlight);
    // JUCE measures arc angles clockwise from the top, cos and sin from the right, hence the
    // quarter turn taken off: at angle 0 the dot lies straight above the centre.
    g.fillEllipse (cx + distance * std::cos (angle - halfPi) - 2.0f, cy + distance * std::sin (angle - halfPi) - 2.0f,
                   4.0f, 4.0f);
}
} // namespace hush
