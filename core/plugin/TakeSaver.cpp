/*
 * Carries a save from request to disk in two stages: an asynchronous chooser, then a write by the
 * processor. Both requests first look for a take and end silently when there is none. The choice
 * arrives later in a callback, which asks for the processor afresh because the one seen at launch
 * may have been replaced. The single take reports only a failure, while the folder route passes
 * through saveAllTakesInto and shows whatever describe composes. Choosers, browser and dialog are
 * members because they must outlive the call that opens them.
 */
#include "core/plugin/TakeSaver.h"

namespace
{
// JUCE's own file browser for choosing a folder, whose button says what happens there.
class SaveHereBrowser : public juce::FileBrowserComponent
{
public:
    using FileBrowserComponent::FileBrowserComponent;
    juce::String getActionVerb() const override { return "Save here"; }
};
} // namespace

TakeSaver::TakeSaver (ProcessorNow processorToSaveFrom) : processor (std::move (processorToSaveFrom)) {}

// The flag is cleared before any member is destroyed, so a dialog callback that runs during or
// after destruction returns without touching them.
TakeSaver::~TakeSaver()
{
    *alive = false;
}

MoonwhisperProcessor* TakeSaver::processorWithTakes()
{
    auto* p = processor();
    // Draining comes before the test, so a take whose notes are still queued counts too.
    if (p != nullptr)
        p->drainTakes();
    return p != nullptr && ! p->getTakeRecorder().getTakes().empty() ? p : nullptr;
}

void TakeSaver::saveLastTake()
{
    auto* p = processorWithTakes();
    if (p == nullptr)
        return;
    // The newest take is at the front, and its name is only a suggestion the user can change.
    const auto name = MoonwhisperProcessor::takeFileName (p->getTakeRecorder().getTakes().front());
    chooser = std::make_unique<juce::FileChooser> ("Save last take as MIDI",
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (name),
                                                   "*.mid");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& c)
                          {
                              const auto file = c.getResult();
                              // Cancelling gives an empty file, which is not a failure, so nothing
                              // is said.
                              if (file == juce::File())
                                  return;
                              auto* q = processor();
                              if (q == nullptr || ! q->writeTake (0, file.withFileExtension ("mid")))
                                  sayCouldNotSave (file);
                          });
}

std::unique_ptr<juce::FileBrowserComponent> TakeSaver::makeFolderBrowser (const juce::File& folder)
{
    // Save mode: a folder can also be named, or made with "New Folder".
    return std::make_unique<SaveHereBrowser> (juce::FileBrowserComponent::saveMode
                                                  | juce::FileBrowserComponent::canSelectDirectories,
                                              folder, nullptr, nullptr);
}

void TakeSaver::saveAllTakes()
{
    // Only the presence of a take matters here; the pointer is not kept, since the processor may
    // change while the chooser is open.
    if (processorWithTakes() == nullptr)
        return;
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto title = juce::String ("Save all takes into a folder");

    // The desktop's own chooser (zenity or kdialog) when there is one.
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        chooser = std::make_unique<juce::FileChooser> (title, music);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [this] (const juce::FileChooser& c)
                              {
                                  if (const auto folder = c.getResult(); folder != juce::File())
                                      saveAllTakesInto (folder);
                              });
        return;
    }

    // Otherwise JUCE's own, with a button that says "Save here" (its chooser would say "Open").
    folderDialog.reset();
    // The old dialog refers to the old browser, so it has to be gone before this assignment
    // destroys that browser.
    folderBrowser = makeFolderBrowser (music);
    // The false turns off the overwrite question, which would otherwise be asked about any
    // existing folder, the usual choice here.
    folderDialog = std::make_unique<juce::FileChooserDialogBox> (title, juce::String(), *folderBrowser, false,
                                                                 folderBrowser->findColour (juce::AlertWindow::backgroundColourId));
    folderDialog->centreWithDefaultSize (nullptr);
    std::weak_ptr<bool> living = alive;
    // The final false stops JUCE from deleting the dialog when it is dismissed, because
    // folderDialog owns it. The callback holds only a weak reference to the flag, so it can tell
    // whether this object still exists.
    folderDialog->enterModalState (true, juce::ModalCallbackFunction::create ([this, living] (int result)
    {
        const auto stillHere = living.lock();
        if (stillHere == nullptr || ! *stillHere || folderBrowser == nullptr)
            return;
        // The selection is read before the browser is released; a result of 0 means the dialog was
        // cancelled.
        const auto folder = result != 0 ? folderBrowser->getSelectedFile (0) : juce::File();
        // Dialog first, then the browser it shows.
        folderDialog.reset();
        folderBrowser.reset();
        if (folder != juce::File())
            saveAllTakesInto (folder);
    }), false);
}

void TakeSaver::saveAllTakesInto (const juce::File& folder)
{
    // By now the user has chosen a folder, so a vanished processor is reported rather than passed
    // over.
    auto* p = processor();
    if (p == nullptr)
        return sayCouldNotSave (folder);
    const auto saved = p->writeAllTakes (folder);
    const auto text = describe (saved, folder);
    // Silent when every take went in under its own name. Takes saved beside other files give an
    // information box, an incomplete save a warning.
    if (text.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (saved ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                                                "MOONWHISPER", text);
}

juce::String TakeSaver::describe (const MoonwhisperProcessor::SavedTakes& saved, const juce::File& folder)
{
    juce::String text;
    if (! saved)
        text << "Could not save all the takes to " << folder.getFullPathName() << ".";
    // Independent of the failure above: a save that failed in part and also met one existing file
    // gives two paragraphs with a blank line between.
    const auto& beside = saved.keptBeside;
    if (beside.size() == 1)
    {
        text << (text.isEmpty() ? "" : "\n\n") << "A file named \"" << beside.front().kept.getFileName() << "\" was already in "
             << folder.getFullPathName() << ". It is kept as it was; the take was saved beside it as \""
             << beside.front().written.getFileName() << "\".";
    }
    else if (beside.size() > 1)
    {
        text << (text.isEmpty() ? "" : "\n\n") << juce::String ((int) beside.size()) << " files named like the takes were already in "
             << folder.getFullPathName() << ". They are kept as they were; the takes were saved beside them:";
        for (const auto& b : beside)
            text << "\n" << b.kept.getFileName() << "  ->  " << b.written.getFileName();
    }
    return text;
}

void TakeSaver::sayCouldNotSave (const juce::File& where)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "MOONWHISPER",
                                            "Could not save the takes to " + where.getFullPathName() + ".");
}
