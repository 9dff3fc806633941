#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MoonwhisperProcessor;

// Asks where to keep the processor's takes and writes them there: the newest as one Standard
// MIDI File (the chooser offers the take's time as its name, in the Music folder), or every
// kept take into a folder. The chooser is asynchronous and goes with this object; a file that
// cannot be written is said in a message box, and nothing half-written is left. The processor
// is asked for each time (the standalone program replaces its processor on a reset).
class TakeSaver
{
public:
    using ProcessorNow = std::function<MoonwhisperProcessor*()>;
    explicit TakeSaver (ProcessorNow processorToSaveFrom) : processor (std::move (processorToSaveFrom)) {}

    void saveLastTake();
    void saveAllTakes();

private:
    MoonwhisperProcessor* processorWithTakes();   // null unless there is a take to save
    void sayCouldNotSave (const juce::File& where);

    ProcessorNow processor;
    std::unique_ptr<juce::FileChooser> chooser;
};
