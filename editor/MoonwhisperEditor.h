#pragma once

#include "editor/HazeLook.h"
#include "editor/LaidOutText.h"
#include "editor/PadRow.h"
#include "editor/SkyLayers.h"
#include "core/plugin/TakeSaver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>

class FrameCache;
class MoonwhisperProcessor;

// The plug-in window, 560 x 640: the five choice boxes, three sliders and four toggles of the
// parameters, the live status, and eight pad rows for teaching the drums. Every value it
// shows is read back from the processor, so a window opened anew needs no state of its own.
class MoonwhisperEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit MoonwhisperEditor (MoonwhisperProcessor&);
    ~MoonwhisperEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Polls the processor (about 30 times a second): status text and colour, hit flash,
    // pad counts, repaint.
    void timerCallback() override;

    // Rewrites every pad's "N taught" / "untaught" label.
    void refreshPadCounts();

    // The status frame: pressed and dragged once a take exists, it hands the newest take to
    // the host (or the desktop) as a MIDI file. The file a drag starting at `where` carries:
    // empty unless `where` is on the frame and there is a take.
    juce::File fileToDragFrom (juce::Point<int> where);
    juce::Rectangle<int> statusFrame() const;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // A right-click on the frame: "Save last take as MIDI..." and "Save all takes..." (for
    // hosts that take no file drops; greyed before any take), and "Start a new take" (enabled
    // while a take is going on), so the next note begins a new one without waiting for the
    // pause. Empty off the frame; `takeMenuChosen` carries out a chosen item.
    enum { startNewTakeItem = 1, saveLastTakeItem, saveAllTakesItem };
    juce::PopupMenu takeMenu (juce::Point<int> where);
    void takeMenuChosen (int item);
    void mouseDown (const juce::MouseEvent&) override;

    // The status text while no audio input is open (only the standalone program can be without
    // one): two short lines that fit in the status frame.
    static constexpr const char* noInputText = "no audio input is open: choose one\nin Options > Audio/MIDI Settings";

private:
    bool dragging = false;
    TakeSaver takeSaver;

    friend struct EditorInspector;   // lets the tests look at the controls
    friend struct EditorFrameInspector;   // lets the tests set the moment painted

    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setupChoiceBox (juce::ComboBox& box, const juce::String& id, std::unique_ptr<ComboAttachment>& attachment);
    void setupSlider (juce::Slider& slider, const juce::String& id, std::unique_ptr<SliderAttachment>& attachment);
    void paintPanel (juce::Graphics& g, juce::Rectangle<int> area, float corner);
    void paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text);
    void drawLaidOut (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification);
    void padSelected (int pad);
    void padCleared (int pad);
    void setTooltips();
    juce::String takeHint() const;   // the line under the status frame once a take exists

    MoonwhisperProcessor& processorRef;
    hush::HazeLook hazeLook;

    juce::ComboBox modeBox, pitchModeBox, keyBox, scaleBox, bendRangeBox;
    juce::Slider gateSlider, sensitivitySlider, octaveSlider;
    juce::ToggleButton monitorToggle { "Hear my voice" };
    juce::ToggleButton steadyToggle { "Steady notes" };   // the "tracking" choice: Live or Steady
    juce::ToggleButton internalSoundToggle { "Play the dream" };
    juce::ToggleButton voiceDrumsToggle { "Voice drums" };   // the "drumEars" choice: Classic or Voice
    juce::Label statusLabel;
    std::array<PadRow, 8> padRows;
    // Shows the controls' tooltips inside the window (a child, as a plug-in's must be; it
    // stays above the controls and is hidden until a tip is due).
    juce::TooltipWindow tooltipWindow { this };

    // Declared after the controls so they are destroyed before them.
    std::unique_ptr<ComboAttachment> modeAttachment, pitchModeAttachment, keyAttachment, scaleAttachment,
        bendRangeAttachment;
    std::unique_ptr<SliderAttachment> gateAttachment, sensitivityAttachment, octaveAttachment;
    std::unique_ptr<ButtonAttachment> monitorAttachment, internalSoundAttachment, steadyAttachment, voiceDrumsAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 8> padNoteAttachments;

    int lastHitCount = 0;
    float hitFlash = 1.0f;
    double animTime = 0.0;
    juce::Rectangle<int> displayArea;
    juce::Rectangle<int> padArea;

    // Repainting only what moved: the picture's inputs at the last tick, and the meter level
    // and take state the last paint that drew them read.
    void repaintWhatMoved();
    float meterLevel() const;
    bool hasTake() const;
    juce::Rectangle<int> meterArea() const;
    juce::Rectangle<int> hintArea() const;
    hush::SkyLayers skyLayers;
    std::map<juce::String, hush::LaidOutText> laidOutTexts;
    FrameCache* frameCache() const;   // the component's cached image, while it is one
    void updateLetterAreas();
    juce::String statusLetters;   // the status text the window's letter areas were made for
    double shownTime = 0.0;
    float shownFlash = 1.0f, shownLevel = 0.0f, paintedLevel = 0.0f;
    bool shownTake = false, paintedTake = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoonwhisperEditor)
};
