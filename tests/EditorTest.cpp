/*
 * Holds the plug-in's window to its layout, its parameters and the state of the processor behind
 * it. Most tests change a parameter or one of the processor's shared values, call the editor's
 * timer callback by hand to carry it to the screen, and then read a label, a colour or rendered
 * pixels. The other direction works through the controls themselves, which the inspector reaches
 * inside the editor. Takes come from synthetic singing pushed through the audio callback block by
 * block. Clicks are posted messages, so the message loop has to run before their effect can be
 * checked.
 */
#include "core/plugin/MoonwhisperProcessor.h"
#include "editor/FontHelper.h"
#include "editor/HazeLook.h"
#include "TestSignals.h"
#include "editor/MoonwhisperEditor.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

// Reaches into the editor for the tests.
struct EditorInspector
{
    // A name that matches none of the comparisons gives the status label, which is how
    // "statusLabel" itself is found. A misspelt control name therefore ends there too, and a cast
    // of the result to a slider or toggle reference then throws std::bad_cast.
    static juce::Component& byName (MoonwhisperEditor& e, const juce::String& name)
    {
        if (name == "modeBox") return e.modeBox;
        if (name == "pitchModeBox") return e.pitchModeBox;
        if (name == "keyBox") return e.keyBox;
        if (name == "scaleBox") return e.scaleBox;
        if (name == "bendRangeBox") return e.bendRangeBox;
        if (name == "gateSlider") return e.gateSlider;
        if (name == "sensitivitySlider") return e.sensitivitySlider;
        if (name == "octaveSlider") return e.octaveSlider;
        if (name == "internalSoundToggle") return e.internalSoundToggle;
        if (name == "monitorToggle") return e.monitorToggle;
        if (name == "steadyToggle") return e.steadyToggle;
        if (name == "voiceDrumsToggle") return e.voiceDrumsToggle;
        return e.statusLabel;
    }
    static PadRow& row (MoonwhisperEditor& e, int i) { return e.padRows[(size_t) i]; }
    static juce::Label& status (MoonwhisperEditor& e) { return e.statusLabel; }
    static juce::ComboBox& box (MoonwhisperEditor& e, int i)
    {
        // The order is that of the parameter ids in ControlsFollowTheirParametersBothWays, which
        // pairs the two by index; change both together. The index must be 0 to 4, as nothing
        // checks it.
        juce::ComboBox* boxes[] = { &e.modeBox, &e.pitchModeBox, &e.keyBox, &e.scaleBox, &e.bendRangeBox };
        return *boxes[i];
    }
    static float hitFlash (const MoonwhisperEditor& e) { return e.hitFlash; }
    static double animTime (const MoonwhisperEditor& e) { return e.animTime; }
    static juce::Rectangle<int> displayArea (const MoonwhisperEditor& e) { return e.displayArea; }
    static juce::Rectangle<int> padArea (const MoonwhisperEditor& e) { return e.padArea; }
    static juce::TooltipWindow& tooltips (MoonwhisperEditor& e) { return e.tooltipWindow; }
    static juce::String takeHint (const MoonwhisperEditor& e) { return e.takeHint(); }
};

namespace
{
using EI = EditorInspector;

// Gives each test its own processor with an editor already open on it. A test may close and reopen
// the editor while the processor lives on, as a host does when the user shuts the window.
class EditorFixture : public ::testing::Test
{
protected:
    // Declared before the editor because members are destroyed in reverse order: the editor works
    // on this processor, which has to outlive it.
    MoonwhisperProcessor processor;
    std::unique_ptr<MoonwhisperEditor> editor;

    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open() { editor = std::make_unique<MoonwhisperEditor> (processor); }
    void close() { editor.reset(); }

    // Takes the value in the parameter's own units, such as -2 for the octave or index 6 for a
    // key, and turns it into the 0 to 1 range that setValueNotifyingHost expects. The id must
    // exist, since the pointer is used unchecked.
    void set (const char* id, float raw)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    }

    void click (juce::Button& button)
    {
        // triggerClick only posts a message, so the button's handler has not run when it returns.
        // The 20 ms of message loop deliver it; without them the checks after a click would read
        // the old state.
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::String statusText() { return EI::status (*editor).getText(); }

    // Sings notes through the processor, then half a second of silence (the take goes on).
    void sing (std::initializer_list<int> notes)
    {
        // Prepares once per test, so a second call to sing continues the same stream instead of
        // setting the processor up again between two takes.
        if (! prepared)
            processor.prepareToPlay (44100.0, 512);
        prepared = true;
        auto sung = testsignals::melody (notes, 44100.0, 0.3);
        sung.resize (sung.size() + 22050, 0.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Feeds whole blocks of 512. A remainder shorter than that is left out, which costs no
        // note because it falls within the 22050 samples of closing silence.
        for (size_t start = 0; start + 512 <= sung.size(); start += 512)
        {
            // The block is processed in place and may hold the processor's output afterwards, so
            // both channels are filled anew on each pass.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, sung.data() + start, 512);
            processor.processBlock (buffer, midi);
            // The same buffer carries MIDI in and out; left uncleared, the notes written for one
            // block would be input to the next.
            midi.clear();
        }
    }

private:
    bool prepared = false;
};

// Draws a component with its children into an image, with no window on the screen. The background
// is laid down first, so a pixel the component leaves alone still equals it exactly, which the
// tests use to prove that nothing is painted in an area.
juce::Image render (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

// Compares red, green and blue each within the tolerance, which leaves room for rounding when
// translucent layers are blended. Alpha is not compared.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
}
} // namespace

TEST_F (EditorFixture, LayoutAtTheFixedSize)
{
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 640);
    EXPECT_FALSE (editor->isResizable());

    struct Row { const char* name; juce::Rectangle<int> bounds; };
    const Row rows[] = {
        { "modeBox", { 19, 78, 99, 28 } },        { "pitchModeBox", { 124, 78, 99, 28 } },
        { "keyBox", { 229, 78, 99, 28 } },        { "scaleBox", { 334, 78, 99, 28 } },
        { "bendRangeBox", { 439, 78, 102, 28 } }, { "gateSlider", { 118, 128, 410, 20 } },
        { "sensitivitySlider", { 118, 158, 410, 20 } }, { "octaveSlider", { 118, 188, 410, 20 } },
        { "internalSoundToggle", { 32, 214, 160, 22 } }, { "monitorToggle", { 284, 214, 180, 22 } },
        { "steadyToggle", { 422, 214, 118, 22 } },      { "voiceDrumsToggle", { 166, 214, 114, 22 } },
        { "statusLabel", { 0, 262, 560, 38 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (EI::byName (*editor, r.name).getBounds(), r.bounds) << r.name;
    EXPECT_EQ (EI::displayArea (*editor), juce::Rectangle<int> (0, 316, 560, 114));
    EXPECT_EQ (EI::padArea (*editor), juce::Rectangle<int> (16, 426, 528, 198));
    // Rows are 21 pixels apart and 20 high, leaving one pixel between them. The last starts at 452
    // + 147 = 599 and ends at 619, five pixels above the bottom of the pad area at 624.
    for (int i = 0; i < 8; ++i)
    {
        auto& row = EI::row (*editor, i);
        const int y = 452 + 21 * i;
        EXPECT_EQ (row.nameButton.getBounds(), juce::Rectangle<int> (30, y, 104, 20)) << i;
        EXPECT_EQ (row.clearButton.getBounds(), juce::Rectangle<int> (138, y, 22, 20)) << i;
        EXPECT_EQ (row.countLabel.getBounds(), juce::Rectangle<int> (168, y, 90, 20)) << i;
        EXPECT_EQ (row.noteSlider.getBounds(), juce::Rectangle<int> (334, y, 190, 20)) << i;
    }
    EXPECT_EQ (EI::row (*editor, 7).nameButton.getBottom(), 619);
    EXPECT_EQ (EI::row (*editor, 3).nameButton.getButtonText(), "Open Hat");
    EXPECT_EQ (EI::row (*editor, 3).clearButton.getButtonText(), "x");
    // The controls, and the tooltip window last, hidden until a tip is due.
    EXPECT_EQ (editor->getNumChildComponents(), 13 + 8 * 4 + 1);
    // Index 0 is the backmost child and 45, which is 13 + 32, the frontmost. With the tooltip
    // window there, a tip is drawn over the controls and not under them.
    EXPECT_EQ (editor->getChildComponent (0), &EI::box (*editor, 0)) << "z-order starts with the boxes";
    EXPECT_EQ (editor->getChildComponent (13 + 8 * 4), &EI::tooltips (*editor));
    EXPECT_FALSE (EI::tooltips (*editor).isVisible());
}

// "Steady notes" and "Voice drums" lie over the empty end of another toggle's bounds: they
// share no other control's bounds, their text fits, and the toggle below paints nothing there.
TEST_F (EditorFixture, TogglesLaidOverAnotherCoverOnlyItsEmptyEnd)
{
    struct Pair { const char* upper; const char* lower; };
    for (const auto& [upperName, lowerName] : { Pair { "steadyToggle", "monitorToggle" },
                                                Pair { "voiceDrumsToggle", "internalSoundToggle" } })
    {
        auto& upper = dynamic_cast<juce::ToggleButton&> (EI::byName (*editor, upperName));
        auto& lower = EI::byName (*editor, lowerName);
        // The pair itself is left out, since those two are meant to overlap; another child
        // reaching into the upper toggle would compete with it for clicks.
        for (auto* child : editor->getChildren())
        {
            if (child != &upper && child != &lower)
            {
                EXPECT_FALSE (child->getBounds().intersects (upper.getBounds())) << upperName;
            }
        }
        // The switch is 33.3 pixels wide and the text starts at 42.
        EXPECT_LE (42.0f + hush::makeFont (13.0f).getStringWidthFloat (upper.getButtonText()), (float) upper.getWidth())
            << upperName;

        const auto image = render (lower, hush::night);
        // The overlap is found in editor coordinates and moved into the lower toggle's own,
        // because its image starts at its corner. For "Steady notes" the overlap runs from x 422
        // to 464, which less 284 is 138 to 180.
        const auto shared = upper.getBounds().getIntersection (lower.getBounds()) - lower.getPosition();
        // An empty overlap would let the pixel loops below pass without looking at anything.
        ASSERT_FALSE (shared.isEmpty()) << upperName;
        for (int x = shared.getX(); x < shared.getRight(); ++x)
            for (int y = shared.getY(); y < shared.getBottom(); ++y)
                ASSERT_EQ (image.getPixelAt (x, y), hush::night) << lowerName << " paints at " << x << "," << y;
    }
}

TEST_F (EditorFixture, ControlsFollowTheirParametersBothWays)
{
    const char* ids[] = { "mode", "pitchMode", "key", "scale", "bendRange" };
    for (int i = 0; i < 5; ++i)
    {
        auto& box = EI::box (*editor, i);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (ids[i]));
        ASSERT_EQ (box.getNumItems(), choice->choices.size()) << ids[i];
        // Item ids are one above the choice index because a JUCE combo box uses id 0 for "nothing
        // selected".
        for (int item = 0; item < box.getNumItems(); ++item)
        {
            EXPECT_EQ (box.getItemText (item), choice->choices[item]);
            EXPECT_EQ (box.getItemId (item), item + 1);
        }
        // A new processor starts with the first choice of each of these parameters, shown as id 1.
        EXPECT_EQ (box.getSelectedId(), 1) << ids[i];
    }

    // Id 8 is choice index 7, the raw value expected below. The synchronous notification runs the
    // listeners before the call returns, so the parameter can be read on the next line.
    EI::box (*editor, 3).setSelectedId (8, juce::sendNotificationSync);   // Blues
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("scale")->load(), 7.0f);
    // Now from parameter to control. The box is read with no message loop run in between, so a
    // change made on this thread has to reach the control at once.
    set ("key", 6.0f);
    EXPECT_EQ (EI::box (*editor, 2).getText(), "F#");

    auto& gate = dynamic_cast<juce::Slider&> (EI::byName (*editor, "gateSlider"));
    gate.setValue (0.05, juce::sendNotificationSync);
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("gate")->load(), 0.05f, 1e-4f);
    set ("octave", -2.0f);
    EXPECT_EQ (dynamic_cast<juce::Slider&> (EI::byName (*editor, "octaveSlider")).getValue(), -2.0);

    auto& monitor = dynamic_cast<juce::ToggleButton&> (EI::byName (*editor, "monitorToggle"));
    EXPECT_EQ (monitor.getButtonText(), "Hear my voice");
    monitor.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("monitor")->load(), 1.0f);
    set ("internalSound", 0.0f);
    EXPECT_FALSE (dynamic_cast<juce::ToggleButton&> (EI::byName (*editor, "internalSoundToggle")).getToggleState());

    // "Steady notes" is the tracking choice: off Live, on Steady, both ways.
    auto& steady = dynamic_cast<juce::ToggleButton&> (EI::byName (*editor, "steadyToggle"));
    EXPECT_EQ (steady.getButtonText(), "Steady notes");
    EXPECT_FALSE (steady.getToggleState());
    steady.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.isSteadyTracking());
    set ("tracking", 0.0f);
    EXPECT_FALSE (steady.getToggleState());
    set ("tracking", 1.0f);
    EXPECT_TRUE (steady.getToggleState());

    // "Voice drums" is the drum ears' choice: off Classic, on Voice, both ways.
    auto& voiceDrums = dynamic_cast<juce::ToggleButton&> (EI::byName (*editor, "voiceDrumsToggle"));
    EXPECT_EQ (voiceDrums.getButtonText(), "Voice drums");
    EXPECT_FALSE (voiceDrums.getToggleState());
    voiceDrums.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.usesVoiceEars());
    set ("drumEars", 0.0f);
    EXPECT_FALSE (voiceDrums.getToggleState());
    set ("drumEars", 1.0f);
    EXPECT_TRUE (voiceDrums.getToggleState());

    // The digit in the parameter's id is the row's index: row 4 follows padNote4, and the slider
    // of row 0 writes padNote0.
    set ("padNote4", 60.0f);
    EXPECT_EQ (EI::row (*editor, 4).noteSlider.getValue(), 60.0);
    EI::row (*editor, 0).noteSlider.setValue (35.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("padNote0")->load(), 35.0f);
}

TEST_F (EditorFixture, StatusTextInBothModes)
{
    EXPECT_EQ (statusText(), "sing to me");
    // The octave is note / 12 - 1 with whole division, so 60 gives C4, 0 gives C-1, and 127 = 10 *
    // 12 + 7 gives G9. -1 stands for no note and brings the prompt back.
    struct Case { int note; const char* text; };
    for (const auto& c : { Case { 0, "C-1" }, Case { 60, "C4" }, Case { 61, "C#4" }, Case { 127, "G9" },
                           Case { 69, "A4" }, Case { -1, "sing to me" } })
    {
        processor.currentNote.store (c.note);
        // Calling the callback by hand is one tick of the window, so the test needs neither a
        // running timer nor any waiting.
        editor->timerCallback();
        EXPECT_EQ (statusText(), c.text) << c.note;
    }

    processor.setTeachPad (3);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "sing to me") << "teaching shows only in Drums mode";

    // The pad set above is still being taught, so changing the mode is enough to make the teaching
    // text appear.
    set ("mode", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "teach me your open hat");
    processor.setTeachPad (-1);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "beatbox at me");
    // A hit replaces the prompt with the pad's name. The second tick below brings no new hit and
    // must not bring the prompt back.
    processor.lastHitPad.store (3);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "Open Hat");
    editor->timerCallback();
    EXPECT_EQ (statusText(), "Open Hat") << "the last pad stays";
}

// With no audio input open (the standalone program without a sound card or JACK) the status
// says so, in every mode, and where to choose one; it fits in the frame, two whole lines
// with nothing cut. Once an input is open the usual texts come back.
TEST_F (EditorFixture, StatusTextSaysWhenNoInputIsOpen)
{
    const juce::String noInput = MoonwhisperEditor::noInputText;
    EXPECT_TRUE (noInput.contains ("no audio input"));
    EXPECT_TRUE (noInput.contains ("Options > Audio/MIDI Settings"));
    EXPECT_TRUE (processor.isAudioInputOpen()) << "a plug-in always has an input";

    processor.setAudioInputOpen (false);
    struct Case { float mode; int teach; int note; };
    // The cases cover the idle prompt and a sounding note in the first mode, and the idle prompt
    // and a taught pad in the second: the notice has to win over each of these texts.
    for (const auto& c : { Case { 0.0f, -1, -1 }, Case { 0.0f, -1, 60 }, Case { 1.0f, -1, -1 }, Case { 1.0f, 2, -1 } })
    {
        set ("mode", c.mode);
        processor.setTeachPad (c.teach);
        processor.currentNote.store (c.note);
        editor->timerCallback();
        EXPECT_EQ (statusText(), noInput) << c.mode << " " << c.teach << " " << c.note;
    }

    // The mode and the taught pad are left from the last case, so the text under the notice must
    // come back by itself. Pad 2 stays set after the mode changes below, where it no longer shows.
    processor.setAudioInputOpen (true);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "teach me your hat");
    set ("mode", 0.0f);
    processor.currentNote.store (-1);
    editor->timerCallback();
    EXPECT_EQ (statusText(), "sing to me");

    // Laid out as the label draws it: every character there, no ellipsis, inside the frame
    // away from its rounded ends.
    processor.setAudioInputOpen (false);
    editor->timerCallback();
    auto& label = EI::status (*editor);
    // The font and borders come from the look and feel, which decides how the label is drawn, and
    // not from the label's own font setting. The layout below repeats that drawing with the same
    // arguments.
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto textArea = label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    juce::GlyphArrangement glyphs;
    // The number of lines is the text height divided by the font height, rounded down so that a
    // partly visible line does not count, and at least one.
    glyphs.addFittedText (font, noInput, (float) textArea.getX(), (float) textArea.getY(), (float) textArea.getWidth(),
                          (float) textArea.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String laidOut;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        laidOut += glyphs.getGlyph (i).getCharacter();
    // Wrapping may drop or move spaces and line breaks, so both sides are compared without them.
    // Cut text would lose characters, and an ellipsis would add some.
    EXPECT_EQ (laidOut.removeCharacters (" \n"), noInput.removeCharacters (" \n")) << "nothing cut or added";
    // Moved into the label's coordinates: the frame at 150, 256 loses 8 pixels at each side and
    // then 262 from its y, giving 158, -6 with a size of 244 by 50. The label is as wide as the
    // window, so it would not clip text that left the frame.
    const auto frame = editor->statusFrame().toFloat().reduced (8.0f, 0.0f) - label.getPosition().toFloat();
    // A count of -1 takes in all glyphs from the first one on.
    const auto box = glyphs.getBoundingBox (0, -1, true);
    EXPECT_TRUE (frame.contains (box)) << box.toString() << " in " << frame.toString();

    // And as it is drawn: no text pixel outside the frame.
    const auto image = render (label, juce::Colours::black);
    // Counting the bright pixels keeps the containment check from passing on a label that draws
    // nothing. The threshold skips the faintest edge pixels of the smoothed letters.
    int inside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.2f)
            {
                ASSERT_TRUE (frame.contains ((float) x, (float) y)) << "text at " << x << "," << y;
                ++inside;
            }
    EXPECT_GT (inside, 200) << "the text is drawn";
}

TEST_F (EditorFixture, StatusColourFollowsTheInputLevel)
{
    processor.inputPeak.store (0.0f);
    editor->timerCallback();
    const auto quiet = EI::status (*editor).findColour (juce::Label::textColourId);
    // The blend towards moonlight is 0.3 + 0.7 * min (1, 4 * peak) at the three levels tested: 0.3
    // in silence, 1 at a peak of 0.25, and 0.58 at 0.1.
    EXPECT_EQ (quiet, hush::lavender.interpolatedWith (hush::moonlight, 0.3f));
    EXPECT_NE (quiet, hush::lavender);

    processor.inputPeak.store (0.25f);
    editor->timerCallback();
    EXPECT_EQ (EI::status (*editor).findColour (juce::Label::textColourId), hush::moonlight);
    processor.inputPeak.store (0.1f);
    editor->timerCallback();
    EXPECT_EQ (EI::status (*editor).findColour (juce::Label::textColourId),
               hush::lavender.interpolatedWith (hush::moonlight, 0.4f * 0.7f + 0.3f));
}

TEST_F (EditorFixture, HitFlashAndCounts)
{
    // 1 is the resting value, not the height of a flash. A hit starts the count from zero, and
    // each tick adds 1/18 until it rests at 1 again.
    EXPECT_EQ (EI::hitFlash (*editor), 1.0f);
    editor->timerCallback();
    EXPECT_EQ (EI::hitFlash (*editor), 1.0f) << "no hit, no flash";
    EXPECT_NEAR (EI::animTime (*editor), 1.0 / 30.0, 1e-12);

    // Three hits (two taught for the Kick) between two ticks: one flash, one refresh.
    processor.setTeachPad (0);
    std::vector<float> capture (1024, 0.0f);
    for (int i = 0; i < 1024; ++i)
        capture[(size_t) i] = std::sin ((float) i * 0.05f) * std::exp (-(float) i / 200.0f);
    EXPECT_EQ (EI::row (*editor, 0).countLabel.getText(), "untaught");
    // The example is learned by a separate classifier and given to the processor as a tree, the
    // same form for a single pad as for several.
    processor.handOverTraining ([&]
    {
        BeatboxClassifier c;
        c.addExample (0, capture.data());
        return c.createTrainingTree();
    }());
    // A block of no samples runs the audio callback once after the hand-over without giving it any
    // sound that could count as a hit.
    juce::AudioBuffer<float> none (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (none, midi);
    // The count rises by three between two ticks, yet the flash below stands at 1/18 and not 3/18:
    // however far it rose, one flash starts.
    processor.hitCount.fetch_add (3);

    editor->timerCallback();
    EXPECT_FLOAT_EQ (EI::hitFlash (*editor), 1.0f / 18.0f);
    EXPECT_EQ (EI::row (*editor, 0).countLabel.getText(), "1 taught");
    // The tick above was the first, so this loop ends after the 17th with the flash at about
    // 17/18. The next one must land on exactly 1, as the comparison has no tolerance.
    for (int tick = 2; tick <= 17; ++tick)
        editor->timerCallback();
    EXPECT_LT (EI::hitFlash (*editor), 1.0f);
    editor->timerCallback();
    EXPECT_EQ (EI::hitFlash (*editor), 1.0f) << "back to rest on the 18th tick";
}

TEST_F (EditorFixture, TeachingFromThePadRows)
{
    auto& kick = EI::row (*editor, 0).nameButton;
    auto& tom = EI::row (*editor, 4).nameButton;
    click (kick);
    EXPECT_TRUE (kick.getToggleState());
    EXPECT_EQ (processor.teachPad.load(), 0);

    click (tom);
    EXPECT_TRUE (tom.getToggleState());
    EXPECT_FALSE (kick.getToggleState()) << "one pad lit at a time";
    EXPECT_EQ (processor.teachPad.load(), 4);

    // A window opened while the Tom is taught shows it lit.
    close();
    // The new editor has to take the lit pad from the processor, since the old buttons are gone.
    // The references kick and tom went with them, which is why the rows are fetched again from
    // here on.
    open();
    EXPECT_TRUE (EI::row (*editor, 4).nameButton.getToggleState());
    EXPECT_FALSE (EI::row (*editor, 0).nameButton.getToggleState());
    click (EI::row (*editor, 4).nameButton);
    EXPECT_EQ (processor.teachPad.load(), -1) << "clicking the lit pad stops teaching";

    // "x" forgets a pad at once.
    std::vector<float> capture (1024, 0.1f);
    BeatboxClassifier c;
    c.addExample (2, capture.data());
    c.addExample (2, capture.data());
    processor.handOverTraining (c.createTrainingTree());
    juce::AudioBuffer<float> none (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (none, midi);
    // Asks for the counts directly, without a tick, so this part does not depend on a hit or on
    // the timer.
    editor->refreshPadCounts();
    EXPECT_EQ (EI::row (*editor, 2).countLabel.getText(), "2 taught");
    // No tick or refresh follows the click, so clearing a pad has to update its label itself.
    click (EI::row (*editor, 2).clearButton);
    EXPECT_EQ (processor.countPadExamples (2), 0);
    EXPECT_EQ (EI::row (*editor, 2).countLabel.getText(), "untaught");
}

TEST (HazeLook, DrawsSwitchesAndLitButtons)
{
    // Declared ahead of the components that use it, so that it is destroyed after them.
    hush::HazeLook look;

    // A 22-pixel toggle keeps an 18-pixel switch, 33.3 wide; its text starts at 42.
    juce::ToggleButton toggle ("Hear my voice");
    toggle.setLookAndFeel (&look);
    toggle.setBounds (0, 0, 180, 22);
    auto off = render (toggle, hush::night);
    // The knob is round and as tall as the 18-pixel switch, so its centre lies 9 from the left,
    // and 11 is half the toggle's height. Switched on, the centre moves to 33.3 - 9 = 24.3, the
    // pixel at 24 checked below.
    expectColourNear (off.getPixelAt (9, 11), hush::moonlight, 3, "off knob centre");
    for (int x = 36; x < 42; ++x)
        for (int y = 0; y < 22; ++y)
            ASSERT_EQ (off.getPixelAt (x, y), hush::night) << "gap before the text at " << x << "," << y;
    bool textFound = false;
    for (int x = 42; x < 60 && ! textFound; ++x)
        for (int y = 4; y < 18; ++y)
            textFound = textFound || off.getPixelAt (x, y) != hush::night;
    EXPECT_TRUE (textFound);

    toggle.setToggleState (true, juce::dontSendNotification);
    auto on = render (toggle, hush::night);
    // The track is translucent, so the expected colour is the accent laid over the background. The
    // pixel at 4 is left of the knob, which has moved to the right.
    expectColourNear (on.getPixelAt (4, 11), hush::night.overlaidWith (hush::accent.withAlpha ((juce::uint8) 217)), 3,
                      "lit track");
    // Two layers lie here: the lit track over the background, then the dark knob over the track.
    expectColourNear (on.getPixelAt (24, 11), hush::night.overlaidWith (hush::accent.withAlpha ((juce::uint8) 217))
                                                  .overlaidWith (hush::night.withAlpha ((juce::uint8) 217)), 3,
                      "knob on the right");
    // A component must let go of a look before the look is destroyed; JUCE asserts otherwise.
    toggle.setLookAndFeel (nullptr);

    // A lit pad button is a mint pill with dark text.
    juce::TextButton button ("Kick");
    button.setLookAndFeel (&look);
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    button.setBounds (0, 0, 104, 20);
    auto lit = render (button, hush::night);
    // The pixel at 12, 10 is past the rounded end, at most 10 wide on a 20-pixel button, and well
    // left of the centred text, so it shows the plain fill.
    expectColourNear (lit.getPixelAt (12, 10), hush::night.overlaidWith (hush::accent.withAlpha ((juce::uint8) 224)), 3,
                      "lit fill");
    button.setToggleState (false, juce::dontSendNotification);
    auto unlit = render (button, hush::night);
    expectColourNear (unlit.getPixelAt (12, 10), hush::night.overlaidWith (hush::panel.withAlpha (0.66f)), 3, "unlit fill");
    button.setLookAndFeel (nullptr);

    // Fonts: every label is 13 px plain; a 20-pixel button gets 12 px.
    juce::Label label;
    // A large bold font is set on purpose: the look must ignore it and still answer 13 px plain.
    label.setFont (juce::Font (26.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 13.0f);
    EXPECT_FALSE (look.getLabelFont (label).isBold());
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 20).getHeight(), 12.0f);
    // Doubling the height from 20 to 40 raises the font from 12 to just 15, so the size does not
    // simply scale with the button.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 15.0f);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), hush::starlight);
}

TEST_F (EditorFixture, PaintsHeadless)
{
    auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), 560);
    EXPECT_EQ (image.getHeight(), 640);
    // The fixture built its editor directly, so the processor does not know of it and makes a
    // second one here. Both are alive on the same processor until the delete below.
    auto* created = processor.createEditorIfNeeded();
    ASSERT_NE (created, nullptr);
    EXPECT_NE (dynamic_cast<MoonwhisperEditor*> (created), nullptr);
    // The processor has to forget its active editor before that is destroyed, or it would keep a
    // dangling pointer. The caller owns what createEditorIfNeeded returned and deletes it.
    processor.editorBeingDeleted (created);
    delete created;
}

// The status frame is a drag source once a take exists: a drag that starts on it carries the
// newest take as a .mid file; one that starts elsewhere, or before any take, carries nothing.
// The hint under the frame shows only while a take exists.
TEST_F (EditorFixture, TheStatusFrameHandsOverTheLastTake)
{
    const auto frame = editor->statusFrame();
    EXPECT_EQ (frame, juce::Rectangle<int> (editor->getWidth() / 2 - 130, 256, 260, 50));
    EXPECT_EQ (editor->fileToDragFrom (frame.getCentre()), juce::File()) << "no take yet";
    const auto hintArea = juce::Rectangle<int> (frame.getX(), frame.getBottom(), frame.getWidth(), 11);
    // Taken before any singing. The strip starts at the frame's bottom edge, y 306, and is 11
    // pixels high, so the later comparison sees the hint and not the status text.
    const auto before = render (*editor, juce::Colours::black).getClippedImage (hintArea);

    sing ({ 60, 64 });

    // Neither a tick nor drainTakes has run since the singing, so asking for the file must be
    // enough to get the take written.
    const auto file = editor->fileToDragFrom (frame.getCentre());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.hasFileExtension (".mid"));
    juce::FileInputStream in (file);
    juce::MidiFile midiFile;
    // Reading the file back proves that it parses as MIDI, beyond having the right extension.
    EXPECT_TRUE (midiFile.readFrom (in));
    EXPECT_EQ (editor->fileToDragFrom ({ 5, 5 }), juce::File()) << "a drag from the title";

    const auto after = render (*editor, juce::Colours::black).getClippedImage (hintArea);
    int changed = 0;
    for (int y = 0; y < hintArea.getHeight(); ++y)
        for (int x = 0; x < hintArea.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "the hint is drawn under the frame";
}

TEST_F (EditorFixture, ARightClickOnTheFrameStartsANewTake)
{
    const auto centre = editor->statusFrame().getCentre();
    // The menu's entries as "text (enabled)", and the id of "Start a new take".
    auto entries = [this, centre] (int& newTakeId)
    {
        juce::StringArray out;
        // Builds the menu without showing it, which would need a user to close it. The id is
        // looked up by its text, so the test does not fix the numbers, and it stays unchanged if
        // the entry is missing.
        auto menu = editor->takeMenu (centre);
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            out.add (item.getItem().text + (item.getItem().isEnabled ? " (enabled)" : ""));
            if (item.getItem().text == "Start a new take")
                newTakeId = item.getItem().itemID;
        }
        return out.joinIntoString (", ");
    };
    int newTake = 0;
    EXPECT_EQ (entries (newTake), "Save last take as MIDI..., Save all takes..., Start a new take")
        << "before any take the menu shows what it will offer, greyed";
    EXPECT_EQ (editor->takeMenu ({ 5, 5 }).getNumItems(), 0) << "off the frame";

    sing ({ 60, 64 });
    EXPECT_EQ (editor->takeMenu ({ 5, 5 }).getNumItems(), 0) << "off the frame";
    EXPECT_EQ (entries (newTake), "Save last take as MIDI... (enabled), Save all takes... (enabled), Start a new take (enabled)")
        << "the take is still going on";

    // Passes the id straight to the handler, as if the entry had been picked.
    editor->takeMenuChosen (newTake);
    EXPECT_EQ (entries (newTake), "Save last take as MIDI... (enabled), Save all takes... (enabled), Start a new take")
        << "no take is going on any more";

    // Sung again within the pause that would have kept the take going: a take of its own.
    sing ({ 67 });
    // Collects what the audio side has recorded, so that the list read next includes the second
    // song.
    processor.drainTakes();
    const auto& takes = processor.getTakeRecorder().getTakes();
    // Fatal on failure, because front and back need a filled list. The newest take comes first: 67
    // was sung last and is at the front. Byte 1 of a note-on message is its note number.
    ASSERT_EQ (takes.size(), 2u);
    EXPECT_EQ (takes.front().events.front().bytes[1], 67);
    EXPECT_EQ (takes.back().events.front().bytes[1], 60);
}

// Under the status frame, once a take exists: in a host, where it can be dragged; in the
// standalone program, with no song to drag into, where the takes are saved from. Either line
// fits in the window.
TEST (EditorHint, SaysWhereTheTakeGoes)
{
    struct Case { juce::AudioProcessor::WrapperType wrapper; const char* hint; };
    for (const auto& c : { Case { juce::AudioProcessor::wrapperType_VST3, "drag the last take into your song" },
                           Case { juce::AudioProcessor::wrapperType_LV2, "drag the last take into your song" },
                           Case { juce::AudioProcessor::wrapperType_Standalone, "save your takes from the Options menu" } })
    {
        // The wrapper type is read when a processor is constructed, so the processor has to be
        // made between these two calls. Setting it back at once keeps later processors from taking
        // on this case's type.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        MoonwhisperProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        MoonwhisperEditor editor (processor);
        EXPECT_EQ (EI::takeHint (editor), c.hint) << (int) c.wrapper;
        EXPECT_LE (hush::makeFont (10.0f).getStringWidthFloat (c.hint), 260.0f) << "no wider than the frame above it";
    }
}

// Every control says what it is when the mouse rests on it (the bend range box shows only a
// number), through the window's own tooltip window; the layout stays as it is.
TEST_F (EditorFixture, EveryControlHasATooltip)
{
    auto& tips = EI::tooltips (*editor);
    // As a child of the editor, the tooltip window draws inside it and does not open a window of
    // its own on the desktop.
    EXPECT_EQ (tips.getParentComponent(), editor.get());
    const char* names[] = { "modeBox", "pitchModeBox", "keyBox", "scaleBox", "bendRangeBox", "gateSlider",
                            "sensitivitySlider", "octaveSlider", "internalSoundToggle", "monitorToggle",
                            "steadyToggle", "voiceDrumsToggle" };
    // What the tooltip window would show (it asks only while the window is in front).
    auto tipOf = [] (juce::Component& c)
    {
        // A component that offers no tooltips gives an empty text, which fails the length checks
        // below instead of being passed over.
        auto* client = dynamic_cast<juce::TooltipClient*> (&c);
        return client != nullptr ? client->getTooltip() : juce::String();
    };
    for (const auto* name : names)
    {
        auto& control = EI::byName (*editor, name);
        EXPECT_GT (tipOf (control).length(), 10) << name;
        // The mouse rests on the innermost component, so a box's label or a slider's text box is
        // asked for its own tip. Without the same text there, the tip would be missing over that
        // part of the control.
        for (auto* part : control.getChildren())   // a box's label, a slider's text box
            if (dynamic_cast<juce::TooltipClient*> (part) != nullptr)
                EXPECT_EQ (tipOf (*part), tipOf (control)) << name;
    }
    const auto bend = tipOf (EI::byName (*editor, "bendRangeBox"));
    EXPECT_TRUE (bend.containsIgnoreCase ("bend range") && bend.contains ("semitones")) << bend;
    for (int i = 0; i < 8; ++i)
    {
        auto& row = EI::row (*editor, i);
        // The casts give the list one common pointer type, which a loop over a braced list needs.
        // The count label is not among the controls checked.
        for (juce::Component* c : { (juce::Component*) &row.nameButton, (juce::Component*) &row.clearButton,
                                    (juce::Component*) &row.noteSlider })
            EXPECT_GT (tipOf (*c).length(), 10) << "pad " << i;
        ASSERT_EQ (row.noteSlider.getNumChildComponents(), 3) << "the number and its - and + buttons";
        for (auto* part : row.noteSlider.getChildren())
            EXPECT_EQ (tipOf (*part), tipOf (row.noteSlider)) << "pad " << i;
    }
}
