#include "core/plugin/TakeSaver.h"

#include "core/plugin/MoonwhisperProcessor.h"

MoonwhisperProcessor* TakeSaver::processorWithTakes()
{
    auto* p = processor();
    if (p != nullptr)
        p->drainTakes();
    return p != nullptr && ! p->getTakeRecorder().getTakes().empty() ? p : nullptr;
}

void TakeSaver::saveLastTake()
{
    auto* p = processorWithTakes();
    if (p == nullptr)
        return;
    const auto name = MoonwhisperProcessor::takeFileName (p->getTakeRecorder().getTakes().front());
    chooser = std::make_unique<juce::FileChooser> ("Save last take as MIDI",
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (name),
                                                   "*.mid");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::FileChooser& c)
                          {
                              const auto file = c.getResult();
                              if (file == juce::File())
                                  return;
                              auto* q = processor();
                              if (q == nullptr || ! q->writeTake (0, file.withFileExtension ("mid")))
                                  sayCouldNotSave (file);
                          });
}

void TakeSaver::saveAllTakes()
{
    if (processorWithTakes() == nullptr)
        return;
    chooser = std::make_unique<juce::FileChooser> ("Save all takes into a folder",
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this] (const juce::FileChooser& c)
                          {
                              const auto folder = c.getResult();
                              if (folder == juce::File())
                                  return;
                              auto* q = processor();
                              if (q == nullptr || ! q->writeAllTakes (folder))
                                  sayCouldNotSave (folder);
                          });
}

void TakeSaver::sayCouldNotSave (const juce::File& where)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "MOONWHISPER",
                                            "Could not save the takes to " + where.getFullPathName() + ".");
}
