// The standalone program: JUCE's standalone window, device settings and settings file, with
// one difference in the first start. JUCE's shell mutes the audio input until the user says
// otherwise, to guard against feedback from a microphone into speakers. This program's dry
// input reaches the output only when "Hear my voice" is on, so that guard protects nothing
// and would leave the program deaf. The input therefore starts unmuted unless the settings
// file says otherwise; a user's saved choice ("shouldMuteInput") is always kept.
//
// Its Options menu also keeps what was sung: "Save last take as MIDI..." and "Save all
// takes..." write the processor's takes as Standard MIDI Files; "Start a new take" ends the
// one going on. "Reset to default state" (which makes a new processor) keeps the takes.
//
// Unlike a plug-in, the program can be without an audio input (no sound card, no JACK server,
// or the input switched off in the settings): it tells the processor whenever the audio
// device changes, and the window then says where to choose one.
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "core/plugin/MoonwhisperProcessor.h"
#include "core/plugin/TakeSaver.h"

// JUCE's standalone window with three more entries in its Options menu, which tells the
// processor whether an audio input is open.
class MoonwhisperStandaloneWindow : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    template <typename... Args>
    explicit MoonwhisperStandaloneWindow (Args&&... args) : StandaloneFilterWindow (std::forward<Args> (args)...)
    {
        getDeviceManager().addChangeListener (this);
        tellWhetherInputIsOpen();
    }

    ~MoonwhisperStandaloneWindow() override
    {
        getDeviceManager().removeChangeListener (this);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { tellWhetherInputIsOpen(); }

    // An input is open when a device is open with input channels. Under JACK the program's
    // input ports are its input, whatever is connected to them (JACK reports as active only
    // the ports connected to something, and a connection is made or undone in JACK's own
    // patchbay at any time); elsewhere the settings choose the channels, and none is no input.
    void tellWhetherInputIsOpen()
    {
        auto& devices = getDeviceManager();
        auto* device = devices.getCurrentAudioDevice();
        bool open = device != nullptr && device->isOpen() && ! device->getInputChannelNames().isEmpty();
        if (open && device->getTypeName() != "JACK")
            open = ! devices.getAudioDeviceSetup().inputChannels.isZero();
        if (auto* p = processor())
            p->setAudioInputOpen (open);
    }

    enum { resetToDefault = 4, saveLastTake = 100, saveAllTakes, startNewTake };

    MoonwhisperProcessor* processor()
    {
        return pluginHolder != nullptr ? dynamic_cast<MoonwhisperProcessor*> (pluginHolder->processor.get()) : nullptr;
    }

    void buttonClicked (juce::Button*) override
    {
        auto* p = processor();
        if (p != nullptr)
            p->drainTakes();
        const bool anyTake = p != nullptr && ! p->getTakeRecorder().getTakes().empty();
        const bool takeGoingOn = p != nullptr && p->getTakeRecorder().isRecording();
        juce::PopupMenu m;
        m.addItem (1, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (resetToDefault, TRANS ("Reset to default state"));
        m.addSeparator();
        m.addItem (saveLastTake, "Save last take as MIDI...", anyTake);
        m.addItem (saveAllTakes, "Save all takes...", anyTake);
        m.addItem (startNewTake, "Start a new take", takeGoingOn);
        Component::SafePointer<MoonwhisperStandaloneWindow> self (this);
        m.showMenuAsync (juce::PopupMenu::Options(), [self] (int result)
        {
            if (self == nullptr || result == 0)
                return;
            if (result == saveLastTake)
                self->takeSaver.saveLastTake();
            else if (result == saveAllTakes)
                self->takeSaver.saveAllTakes();
            else if (result == startNewTake)
            {
                if (auto* q = self->processor())
                    q->startNewTake();
            }
            else if (result == resetToDefault)
                self->resetKeepingTakes();
            else
                self->handleMenuResult (result);
        });
    }

    // "Reset to default state" makes a new processor; the takes sung so far go over to it.
    void resetKeepingTakes()
    {
        TakeRecorder kept;
        if (auto* p = processor())
        {
            p->drainTakes();
            kept = p->getTakeRecorder();
        }
        resetToDefaultState();
        if (auto* p = processor())
            p->keepEarlierTakes (kept);
        tellWhetherInputIsOpen();
    }

    TakeSaver takeSaver { [this] { return processor(); } };
};

class MoonwhisperStandaloneApp : public juce::JUCEApplication
{
public:
    MoonwhisperStandaloneApp()
    {
        // The same file and keys as JUCE's own shell: ~/.config/MOONWHISPER.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #else
        options.folderName = "";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        if (settings != nullptr && ! settings->containsKey (muteKey))
            settings->setValue (muteKey, false);

        mainWindow = std::make_unique<MoonwhisperStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    static constexpr const char* muteKey = "shouldMuteInput";

    juce::ApplicationProperties appProperties;
    std::unique_ptr<MoonwhisperStandaloneWindow> mainWindow;
};

JUCE_CREATE_APPLICATION_DEFINE (MoonwhisperStandaloneApp)
