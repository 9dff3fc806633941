#include "editor/MoonwhisperEditor.h"

#include "core/plugin/MoonwhisperProcessor.h"
#include "core/shared/DrumPads.h"
#include "core/shared/ParameterTable.h"
#include "editor/FontHelper.h"
#include "editor/FrameCache.h"
#include "editor/Painting.h"
#include "editor/Palette.h"

MoonwhisperEditor::MoonwhisperEditor (MoonwhisperProcessor& p)
    : AudioProcessorEditor (p), takeSaver ([this] { return &processorRef; }), processorRef (p)
{
    setLookAndFeel (&hazeLook);

    setupChoiceBox (modeBox, ParameterId::mode, modeAttachment);
    setupChoiceBox (pitchModeBox, ParameterId::pitchMode, pitchModeAttachment);
    setupChoiceBox (keyBox, ParameterId::key, keyAttachment);
    setupChoiceBox (scaleBox, ParameterId::scale, scaleAttachment);
    setupChoiceBox (bendRangeBox, ParameterId::bendRange, bendRangeAttachment);

    setupSlider (gateSlider, ParameterId::gate, gateAttachment);
    setupSlider (sensitivitySlider, ParameterId::sensitivity, sensitivityAttachment);
    setupSlider (octaveSlider, ParameterId::octave, octaveAttachment);

    addAndMakeVisible (monitorToggle);
    monitorAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ParameterId::monitor, monitorToggle);
    addAndMakeVisible (internalSoundToggle);
    internalSoundAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ParameterId::internalSound,
                                                                  internalSoundToggle);
    // Steady notes: the "tracking" choice (off Live, on Steady), in the free space after
    // "Hear my voice".
    addAndMakeVisible (steadyToggle);
    steadyAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ParameterId::tracking, steadyToggle);
    // Voice drums: the "drumEars" choice (off Classic, on Voice), in the free space after
    // "Play the dream".
    addAndMakeVisible (voiceDrumsToggle);
    voiceDrumsAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ParameterId::drumEars,
                                                               voiceDrumsToggle);

    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (hush::makeFont (26.0f, true));
    statusLabel.setText ("sing to me", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, hush::lavender);
    statusLabel.setInterceptsMouseClicks (false, false);   // the frame behind it is a drag source

    for (int i = 0; i < numDrumPads; ++i)
    {
        auto& row = padRows[(size_t) i];
        addAndMakeVisible (row.nameButton);
        row.nameButton.setClickingTogglesState (true);
        row.nameButton.setButtonText (drumPadNames[(size_t) i]);
        row.nameButton.onClick = [this, i] { padSelected (i); };

        addAndMakeVisible (row.clearButton);
        row.clearButton.onClick = [this, i] { padCleared (i); };

        addAndMakeVisible (row.noteSlider);
        row.noteSlider.setSliderStyle (juce::Slider::IncDecButtons);
        row.noteSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 44, 20);
        padNoteAttachments[(size_t) i] = std::make_unique<SliderAttachment> (processorRef.parameters,
                                                                             ParameterId::padNote[(size_t) i], row.noteSlider);

        addAndMakeVisible (row.countLabel);
        row.countLabel.setJustificationType (juce::Justification::centredLeft);
        row.countLabel.setColour (juce::Label::textColourId, hush::hint);
    }

    setTooltips();

    // A window opened while a pad is being taught shows that pad lit, so the user sees why
    // the hits make no sound and can click it to stop.
    const int taught = processorRef.teachPad.load();
    if (taught >= 0 && taught < numDrumPads)
        padRows[(size_t) taught].nameButton.setToggleState (true, juce::dontSendNotification);

    refreshPadCounts();
    startTimer (33);
    setSize (560, 640);
    // The window keeps its picture and paints again only what moved (repaintWhatMoved).
    setCachedComponentImage (new FrameCache (*this));
    updateLetterAreas();
}

MoonwhisperEditor::~MoonwhisperEditor()
{
    setLookAndFeel (nullptr);
}

// What each control is, for the user who hovers over it (the bend range box shows only a
// number, the toggles only a few words).
void MoonwhisperEditor::setTooltips()
{
    modeBox.setTooltip ("Mode: sing a Melody, or beatbox Drums");
    pitchModeBox.setTooltip ("Pitch mode: notes snapped to the key and scale, to the nearest semitone (Chromatic), "
                             "or Free with pitch-bend");
    keyBox.setTooltip ("Key of the scale the notes are snapped to");
    scaleBox.setTooltip ("Scale the notes are snapped to");
    bendRangeBox.setTooltip ("Bend range in semitones, for Free pitch mode: set your instrument's pitch-bend range to match");
    // A slider hands its tooltip to its text box and buttons only when it makes them.
    auto sliderTip = [] (juce::Slider& slider, const juce::String& tip)
    {
        slider.setTooltip (tip);
        for (auto* part : slider.getChildren())
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (part))
                client->setTooltip (tip);
    };
    sliderTip (gateSlider, "Gate: the quietest voice that makes notes");
    sliderTip (sensitivitySlider, "Drum sensitivity: higher hears softer hits");
    sliderTip (octaveSlider, "Octave: moves the notes up or down by octaves");
    internalSoundToggle.setTooltip ("Play the notes and drums with the built-in sound");
    voiceDrumsToggle.setTooltip ("Drum ears: on, made for beatboxing (Voice); off, quicker for sharp sounds (Classic)");
    monitorToggle.setTooltip ("Pass your voice through to the output");
    steadyToggle.setTooltip ("Steady notes: fewer stray notes, a little later (Steady tracking); off, at once (Live)");
    for (auto& row : padRows)
    {
        row.nameButton.setTooltip ("Click, then beatbox this sound a few times to teach it; click again to stop");
        row.clearButton.setTooltip ("Forget what this pad was taught");
        sliderTip (row.noteSlider, "MIDI note this pad plays");
    }
}

void MoonwhisperEditor::setupChoiceBox (juce::ComboBox& box, const juce::String& id,
                                        std::unique_ptr<ComboAttachment>& attachment)
{
    addAndMakeVisible (box);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processorRef.parameters.getParameter (id)))
        box.addItemList (choice->choices, 1);
    attachment = std::make_unique<ComboAttachment> (processorRef.parameters, id, box);
}

void MoonwhisperEditor::setupSlider (juce::Slider& slider, const juce::String& id,
                                     std::unique_ptr<SliderAttachment>& attachment)
{
    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 20);
    attachment = std::make_unique<SliderAttachment> (processorRef.parameters, id, slider);
}

void MoonwhisperEditor::paint (juce::Graphics& g)
{
    // Back to front; a piece is drawn only where it reaches into the area being painted, as a
    // tick repaints only what moved.
    const auto clip = g.getClipBounds();
    auto shows = [clip] (juce::Rectangle<float> r) { return clip.intersects (r.getSmallestIntegerContainer().expanded (2)); };

    const int w = getWidth();
    const float fw = (float) w;
    skyLayers.paint (g, { 0, 0, w, getHeight() }, animTime);

    const juce::Rectangle<float> titleArea (0.0f, 14.0f, fw, 34.0f), subtitleArea (0.0f, 47.0f, fw, 18.0f);
    if (shows (titleArea))
    {
        auto title = hush::makeFont (30.0f, true);
        title.setExtraKerningFactor (0.08f);
        g.setColour (hush::starlight);
        g.setFont (title);
        drawLaidOut (g, "MOONWHISPER", titleArea, juce::Justification::centred);
    }
    if (shows (subtitleArea))
    {
        g.setColour (hush::hint);
        g.setFont (hush::makeFont (12.0f));
        drawLaidOut (g, "sing at it, it writes the notes down", subtitleArea, juce::Justification::centred);
    }

    paintPanel (g, { 16, 116, w - 32, 128 }, 14.0f);
    paintCaption (g, { 32, 128, 90, 20 }, "gate");
    paintCaption (g, { 32, 158, 90, 20 }, "sensitivity");
    paintCaption (g, { 32, 188, 90, 20 }, "octave");

    // The frame behind the status text.
    const float left = (float) (w / 2 - 130);
    if (shows ({ left, 256.0f, 260.0f, 50.0f }))
    {
        g.setColour (hush::night.withAlpha ((juce::uint8) 87));
        g.fillRoundedRectangle (left, 256.0f, 260.0f, 50.0f, 25.0f);
        g.setColour (hush::outline);
        g.drawRoundedRectangle (left + 0.5f, 256.5f, 259.0f, 49.0f, 25.0f, 1.0f);
    }

    // Once there is a take, a word under the frame says it can be dragged out.
    if (shows (hintArea().toFloat()))
    {
        paintedTake = hasTake();
        if (paintedTake)
        {
            g.setColour (hush::hint);
            g.setFont (hush::makeFont (10.0f));
            drawLaidOut (g, takeHint(), juce::Rectangle<float> (0.0f, 306.0f, fw, 11.0f), juce::Justification::centred);
        }
    }

    // Level meter: 21 dots lit from the middle outwards.
    const float level = meterLevel();
    if (shows (meterArea().toFloat()))
    {
        paintedLevel = level;
        for (int i = 0; i <= 20; ++i)
        {
            const float t = (float) i / 20.0f;
            const float d = std::abs (t - 0.5f) * 2.0f;
            const bool lit = level > 0.92f * d;
            const float size = lit ? 3.4f : 2.0f;
            g.setColour (lit ? hush::moonlight.withAlpha (0.95f - 0.35f * d) : hush::starlight.withAlpha ((juce::uint8) 33));
            const float x = t * 260.0f + (fw * 0.5f - 130.0f);
            g.fillEllipse (x - size / 2.0f, 322.0f - size / 2.0f, size, size);
        }
    }

    const auto scene = displayArea.toFloat();
    const bool asleep = hitFlash >= 1.0f;
    if (clip.intersects (hush::fenceBounds (scene).getUnion (hush::sheepBounds (scene, hitFlash, asleep, animTime))))
        hush::paintSheepScene (g, scene, hitFlash, asleep, animTime);

    paintPanel (g, padArea, 14.0f);
    const juce::Rectangle<float> drumsHeader ((float) padArea.getX() + 16.0f, (float) padArea.getY() + 6.0f, 200.0f, 16.0f),
        noteHeader ((float) padArea.getRight() - 210.0f, (float) padArea.getY() + 6.0f, 200.0f, 16.0f);
    g.setColour (hush::hint);
    g.setFont (hush::makeFont (11.0f));
    if (shows (drumsHeader))
        drawLaidOut (g, "your drums", drumsHeader, juce::Justification::left);
    if (shows (noteHeader))
        drawLaidOut (g, "note", noteHeader, juce::Justification::left);
}

void MoonwhisperEditor::paintPanel (juce::Graphics& g, juce::Rectangle<int> area, float corner)
{
    const auto clip = g.getClipBounds().getIntersection (area.expanded (2));
    if (clip.isEmpty())
        return;
    g.setColour (hush::night.withAlpha ((juce::uint8) 107));
    g.fillRoundedRectangle (area.toFloat(), corner);

    // The outline keeps to the panel's edge and its rounded corners: an area painted inside
    // them needs none.
    const int c = (int) std::ceil (corner) + 2;
    const auto inside = area.reduced (2);
    const bool nearCorner = clip.intersects (area.withSize (c, c)) || clip.intersects (area.withLeft (area.getRight() - c).withHeight (c))
                            || clip.intersects (area.withTop (area.getBottom() - c).withWidth (c))
                            || clip.intersects (area.withLeft (area.getRight() - c).withTop (area.getBottom() - c));
    if (! inside.contains (clip) || nearCorner)
    {
        g.setColour (hush::outline);
        g.drawRoundedRectangle (area.toFloat().reduced (0.5f), corner, 1.0f);
    }
}

void MoonwhisperEditor::paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    if (! g.getClipBounds().intersects (area.expanded (2)))
        return;
    g.setColour (hush::hint);
    g.setFont (hush::makeFont (11.0f));
    drawLaidOut (g, text, area.toFloat(), juce::Justification::centredLeft);
}

void MoonwhisperEditor::drawLaidOut (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                     juce::Justification justification)
{
    // drawText (with an ellipsis when too long), from the text laid out once: only its letters
    // that reach into the area being painted are drawn.
    auto& laidOut = laidOutTexts[text];
    laidOut.layOut (g.getCurrentFont(), text, area, justification);
    laidOut.draw (g);
}

void MoonwhisperEditor::resized()
{
    const int w = getWidth();

    juce::Rectangle<int> strip (16, 78, w - 32, 28);
    const int column = (w - 32) / 5;
    juce::ComboBox* boxes[] = { &modeBox, &pitchModeBox, &keyBox, &scaleBox, &bendRangeBox };
    for (int i = 0; i < 5; ++i)
    {
        auto area = i < 4 ? strip.removeFromLeft (column) : strip;
        boxes[i]->setBounds (area.reduced (3, 0));
    }

    gateSlider.setBounds (118, 128, w - 150, 20);
    sensitivitySlider.setBounds (118, 158, w - 150, 20);
    octaveSlider.setBounds (118, 188, w - 150, 20);

    internalSoundToggle.setBounds (32, 214, 160, 22);
    monitorToggle.setBounds (w / 2 + 4, 214, 180, 22);
    steadyToggle.setBounds (422, 214, 118, 22);   // on top of the empty end of the monitor's bounds
    voiceDrumsToggle.setBounds (166, 214, 114, 22);   // on top of the empty end of "Play the dream"'s bounds

    statusLabel.setBounds (0, 262, w, 38);
    displayArea = { 0, 316, w, 114 };
    padArea = { 16, 426, w - 32, 198 };

    const int px = padArea.getX(), pw = padArea.getWidth();
    for (int i = 0; i < numDrumPads; ++i)
    {
        auto& row = padRows[(size_t) i];
        const int y = padArea.getY() + 26 + 21 * i;
        row.nameButton.setBounds (px + 14, y, 104, 20);
        row.clearButton.setBounds (px + 122, y, 22, 20);
        row.countLabel.setBounds (px + 152, y, 90, 20);
        row.noteSlider.setBounds (px + pw - 210, y, 190, 20);
    }

    updateLetterAreas();
}

FrameCache* MoonwhisperEditor::frameCache() const
{
    return dynamic_cast<FrameCache*> (getCachedComponentImage());
}

void MoonwhisperEditor::updateLetterAreas()
{
    auto* cache = frameCache();
    if (cache == nullptr)
        return;
    // The texts paint draws, the sleeping sheep's letters wherever its breathing takes them, and
    // the controls': anywhere in their bounds, but for the status text, centred in its wide label.
    const int w = getWidth();
    const auto scene = displayArea.toFloat();
    juce::RectangleList<int> letters;
    for (auto r : { juce::Rectangle<int> (0, 14, w, 34), { 0, 47, w, 18 }, { 32, 128, 90, 20 }, { 32, 158, 90, 20 },
                    { 32, 188, 90, 20 }, { 0, 306, w, 11 }, { padArea.getX() + 16, padArea.getY() + 6, 200, 16 },
                    { padArea.getRight() - 210, padArea.getY() + 6, 200, 16 },
                    hush::sheepBounds (scene, 1.0f, true, 0.0).expanded (0, 4) })
        letters.add (r.expanded (4));
    for (auto* child : getChildren())
        if (child->isVisible() && child != &statusLabel)
            letters.add (child->getBounds());
    statusLetters = statusLabel.getText();
    const int half = (int) std::ceil (hazeLook.getLabelFont (statusLabel).getStringWidthFloat (statusLetters) / 2.0f) + 8;
    const auto label = statusLabel.getBounds();
    letters.add (label.withSizeKeepingCentre (juce::jmin (label.getWidth(), 2 * half), label.getHeight()));
    cache->setLetterAreas (letters);
}

juce::String MoonwhisperEditor::takeHint() const
{
    // The standalone program has no song to drag into: its takes are saved from its menu.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return "save your takes from the Options menu";
    return "drag the last take into your song";
}

juce::Rectangle<int> MoonwhisperEditor::statusFrame() const
{
    return { getWidth() / 2 - 130, 256, 260, 50 };
}

juce::File MoonwhisperEditor::fileToDragFrom (juce::Point<int> where)
{
    if (! statusFrame().contains (where))
        return {};
    processorRef.drainTakes();
    return processorRef.fileForDrag();
}

void MoonwhisperEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || e.getDistanceFromDragStart() < 4)
        return;
    const auto file = fileToDragFrom (e.getMouseDownPosition());
    if (! file.existsAsFile())
        return;
    dragging = true;
    juce::Component::SafePointer<MoonwhisperEditor> self (this);
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this, [self]
    {
        if (self != nullptr)
            self->dragging = false;
    });
}

void MoonwhisperEditor::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

juce::PopupMenu MoonwhisperEditor::takeMenu (juce::Point<int> where)
{
    juce::PopupMenu menu;
    if (! statusFrame().contains (where))
        return menu;
    processorRef.drainTakes();
    const auto& recorder = processorRef.getTakeRecorder();
    const bool anyTake = ! recorder.getTakes().empty();
    menu.addItem (saveLastTakeItem, "Save last take as MIDI...", anyTake);
    menu.addItem (saveAllTakesItem, "Save all takes...", anyTake);
    menu.addItem (startNewTakeItem, "Start a new take", recorder.isRecording());
    return menu;
}

void MoonwhisperEditor::takeMenuChosen (int item)
{
    if (item == startNewTakeItem)
        processorRef.startNewTake();
    else if (item == saveLastTakeItem)
        takeSaver.saveLastTake();
    else if (item == saveAllTakesItem)
        takeSaver.saveAllTakes();
}

void MoonwhisperEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    auto menu = takeMenu (e.getPosition());
    if (menu.getNumItems() == 0)
        return;
    juce::Component::SafePointer<MoonwhisperEditor> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), [self] (int item)
    {
        if (self != nullptr)
            self->takeMenuChosen (item);
    });
}

void MoonwhisperEditor::timerCallback()
{
    animTime += 1.0 / 30.0;

    const int hits = processorRef.hitCount.load();
    if (hits != lastHitCount)
    {
        lastHitCount = hits;
        hitFlash = 0.0f;
        refreshPadCounts();
    }
    if (hitFlash < 1.0f)
        hitFlash = juce::jmin (hitFlash + 0.055555556f, 1.0f);

    juce::String text;
    if (! processorRef.isAudioInputOpen())
        text = noInputText;
    else if ((int) processorRef.parameters.getRawParameterValue (ParameterId::mode)->load() == 1)
    {
        const int teaching = processorRef.teachPad.load();
        const int lastPad = processorRef.lastHitPad.load();
        if (teaching >= 0 && teaching < numDrumPads)
            text = "teach me your " + juce::String (drumPadNames[(size_t) teaching]).toLowerCase();
        else if (lastPad >= 0 && lastPad < numDrumPads)
            text = drumPadNames[(size_t) lastPad];
        else
            text = "beatbox at me";
    }
    else
    {
        const int note = processorRef.currentNote.load();
        text = note >= 0 ? juce::MidiMessage::getMidiNoteName (note, true, true, 4) : juce::String ("sing to me");
    }
    statusLabel.setText (text, juce::dontSendNotification);

    const float brightness = juce::jlimit (0.0f, 1.0f, processorRef.inputPeak.load() * 4.0f) * 0.7f + 0.3f;
    statusLabel.setColour (juce::Label::textColourId, hush::lavender.interpolatedWith (hush::moonlight, brightness));

    repaintWhatMoved();
}

void MoonwhisperEditor::refreshPadCounts()
{
    for (int i = 0; i < numDrumPads; ++i)
    {
        const int n = processorRef.countPadExamples (i);
        padRows[(size_t) i].countLabel.setText (n > 0 ? juce::String (n) + " taught" : juce::String ("untaught"),
                                                juce::dontSendNotification);
    }
}

void MoonwhisperEditor::padSelected (int pad)
{
    const bool on = padRows[(size_t) pad].nameButton.getToggleState();
    for (int i = 0; i < numDrumPads; ++i)
        if (i != pad)
            padRows[(size_t) i].nameButton.setToggleState (false, juce::dontSendNotification);
    processorRef.setTeachPad (on ? pad : -1);
}

void MoonwhisperEditor::padCleared (int pad)
{
    processorRef.clearPadExamples (pad);
    refreshPadCounts();
}

float MoonwhisperEditor::meterLevel() const
{
    return juce::jlimit (0.0f, 1.0f, processorRef.inputPeak.load() * 4.0f);
}

bool MoonwhisperEditor::hasTake() const
{
    return ! processorRef.getTakeRecorder().getTakes().empty();
}

juce::Rectangle<int> MoonwhisperEditor::meterArea() const
{
    // 21 dots of at most 3.4 pixels across, centred on y 322 and 260 pixels apart end to end.
    return juce::Rectangle<float> ((float) getWidth() * 0.5f - 132.0f, 320.0f, 264.0f, 4.0f).getSmallestIntegerContainer().expanded (1);
}

juce::Rectangle<int> MoonwhisperEditor::hintArea() const
{
    return juce::Rectangle<int> (0, 306, getWidth(), 11).expanded (2);
}

void MoonwhisperEditor::repaintWhatMoved()
{
    // Everything drawn is a function of the clock, the flash, the meter level and whether there
    // is a take (the controls repaint themselves when they change), so the areas to paint again
    // are those of the pieces whose inputs changed since the last tick: where they were and
    // where they are.
    if (statusLabel.getText() != statusLetters)
        updateLetterAreas();

    std::vector<hush::SkyLayers::Change> changed;
    skyLayers.addChanges (changed, getLocalBounds(), shownTime, animTime);

    const auto scene = displayArea.toFloat();
    if (hitFlash != shownFlash || animTime != shownTime)
        changed.push_back ({ hush::sheepBounds (scene, shownFlash, shownFlash >= 1.0f, shownTime)
                                 .getUnion (hush::sheepBounds (scene, hitFlash, hitFlash >= 1.0f, animTime)) });

    // The meter and the hint are read when painted: also repaint them when a paint since the
    // last tick drew them from other values than the tick saw.
    const float level = meterLevel();
    if (level != shownLevel || paintedLevel != shownLevel)
        changed.push_back ({ meterArea() });
    const bool take = hasTake();
    if (take != shownTake || paintedTake != shownTake)
        changed.push_back ({ hintArea() });

    shownTime = animTime;
    shownFlash = hitFlash;
    shownLevel = level;
    shownTake = take;
    auto* cache = frameCache();
    for (const auto& change : changed)
    {
        // A twinkling star's area is kept in the window's picture for each of its colours, and
        // copied when the colour comes round again (the window forgets it when anything else
        // there is repainted).
        if (change.key != 0 && cache != nullptr)
            cache->repaintKnown (change.area, change.key);
        else
            repaint (change.area);
    }
}
