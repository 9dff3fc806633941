#pragma once

#include "core/plugin/MoonwhisperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Asks where to keep the processor's takes and writes them there: the newest as one Standard
// MIDI File (the chooser offers the take's time as its name, in the Music folder, and asks
// before replacing a file), or every kept take into a folder (a file already there under a
// take's name is never replaced: the take goes beside it, and a message says which). The
// choosers are asynchronous and go with this object; a file that cannot be written is said
// in a message box, and nothing half-written is left. The processor is asked for each time
// (the standalone program replaces its processor on a reset).
class TakeSaver
{
public:
    using ProcessorNow = std::function<MoonwhisperProcessor*()>;
    explicit TakeSaver (ProcessorNow processorToSaveFrom);
    ~TakeSaver();

    void saveLastTake();
    void saveAllTakes();

    // The browser of JUCE's own folder chooser for "Save all takes...": it starts in `folder`,
    // takes that folder unless another is chosen or named, and its button says "Save here".
    static std::unique_ptr<juce::FileBrowserComponent> makeFolderBrowser (const juce::File& folder);

    // What to tell the user after every take was saved into `folder`: which takes went beside
    // a file of theirs, or that not all could be written; empty when there is nothing to say.
    static juce::String describe (const MoonwhisperProcessor::SavedTakes& saved, const juce::File& folder);

private:
    MoonwhisperProcessor* processorWithTakes();   // null unless there is a take to save
    void saveAllTakesInto (const juce::File& folder);
    void sayCouldNotSave (const juce::File& where);

    ProcessorNow processor;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::FileBrowserComponent> folderBrowser;
    std::unique_ptr<juce::FileChooserDialogBox> folderDialog;   // after the browser it shows
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);   // for the dialog's callback
};
