# The engine: pitch analysis, the built-in sound, the shared vocabulary and the melody note
# models. No JUCE: it builds as a plain library that the plug-in, the converter, the tests and
# the benchmarks all link. (The drum hit detector and the beatbox classifier keep their
# training set in JUCE value trees, so they build with the plug-in's shared code below.)
add_library(moonwhisper_engine STATIC
    analysis/Decimator.cpp
    analysis/PitchDetector.cpp
    analysis/PitchFrontEnd.cpp
    analysis/Radix2Fft.cpp
    analysis/Resampler.cpp
    analysis/OfflinePitchDetector.cpp
    analysis/VoiceDrumFeatures.cpp
    analysis/VoiceDrumModel.cpp
    analysis/VoiceOnsetDetector.cpp
    sound/DrumSynth.cpp
    sound/MelodySynth.cpp
    core/shared/PitchMath.cpp
    core/tracking/MelodyTracker.cpp
    core/takes/MidiEventQueue.cpp
    core/takes/TakeRecorder.cpp
    core/tracking/NoteModel.cpp
    core/tracking/OfflineTracker.cpp
    core/tracking/SteadyTracker.cpp
)
target_include_directories(moonwhisper_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(moonwhisper_engine PRIVATE -ffp-contract=off -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)

set(MOONWHISPER_LV2_URI "https://hazeharbor.example/plugins/moonwhisper")

juce_add_plugin(MOONWHISPER
    PRODUCT_NAME "MOONWHISPER"
    COMPANY_NAME "Hazeharbor"
    COMPANY_WEBSITE "https://hazeharbor.example"
    COMPANY_EMAIL "plugins@hazeharbor.example"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Hzhb
    PLUGIN_CODE Mnwh
    FORMATS VST3 LV2 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Tools
    LV2URI "${MOONWHISPER_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE
)

# Two fixes to the generated LV2 description, once it has been generated (this runs after the
# wrapper's own post-build step):
# - it writes a choice parameter's scale points as normalised values (0, 0.5, 1 for three
#   entries) inside a range of 0..n-1; a host that offers them as a menu would pick the wrong
#   entry. They are rewritten in the parameter's own range.
# - it writes COMPANY_EMAIL as it stands, a relative IRI that hosts read as a file in the
#   bundle. The address gets "mailto:" there; COMPANY_EMAIL stays bare, as the VST3 factory
#   reports it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(TARGET MOONWHISPER_LV2 POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/lv2-scale-points.py"
            "$<TARGET_FILE_DIR:MOONWHISPER_LV2>/dsp.ttl"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/lv2-author-mailto.py"
            "$<TARGET_FILE_DIR:MOONWHISPER_LV2>/dsp.ttl"
    VERBATIM)

# The classifier and the hit detector use JUCE's value trees (for the saved training set)
# but nothing of its GUI.
set(MOONWHISPER_SOURCES
    analysis/BeatboxClassifier.cpp
    analysis/DrumHitDetector.cpp
    analysis/FloatText.cpp
    analysis/VoiceHitDetector.cpp
    core/plugin/MidiFileWriter.cpp
    core/plugin/MoonwhisperProcessor.cpp
    core/plugin/MoonwhisperProcessorParameters.cpp
    core/plugin/MoonwhisperProcessorTakes.cpp
    core/plugin/PluginEntry.cpp
)
target_sources(MOONWHISPER PRIVATE ${MOONWHISPER_SOURCES}
    core/plugin/DetachableTimer.cpp
    core/plugin/TakeSaver.cpp
    editor/HazeLook.cpp
    editor/LaidOutText.cpp
    editor/MoonwhisperEditor.cpp
    editor/FrameCache.cpp
    editor/Painting.cpp
    editor/SkyLayers.cpp
)
set_source_files_properties(${MOONWHISPER_SOURCES} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# PUBLIC so that the tests and the converter, which link the shared code, are compiled
# with exactly the configuration the plug-in was built with.
target_compile_definitions(MOONWHISPER PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    # Debian's JUCE defines the LV2 URI before the generated header is read; set it here.
    JucePlugin_LV2URI="${MOONWHISPER_LV2_URI}"
)

target_include_directories(MOONWHISPER PUBLIC ${PROJECT_SOURCE_DIR})

# The standalone program offers JACK beside ALSA in its audio settings (JUCE loads libjack
# when the program starts and does without it when it is missing). The switch only matters
# inside JUCE's audio-device unit, so only that one file is built with it.
get_target_property(_juce_devices_dir juce::juce_audio_devices INTERFACE_JUCE_MODULE_PATH)
set_source_files_properties("${_juce_devices_dir}/juce_audio_devices/juce_audio_devices.cpp"
    TARGET_DIRECTORY MOONWHISPER PROPERTIES COMPILE_DEFINITIONS JUCE_JACK=1)

target_link_libraries(MOONWHISPER
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_gui_basics
        moonwhisper_engine
        PkgConfig::MOONWHISPER_CODECS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
)

# Anything that runs the processor outside a plug-in wrapper (tests, converter, benchmarks)
# links this: the already-compiled shared code plus its include paths and definitions,
# so JUCE is compiled once for everything.
add_library(moonwhisper_shared INTERFACE)
target_link_libraries(moonwhisper_shared INTERFACE MOONWHISPER moonwhisper_engine PkgConfig::MOONWHISPER_CODECS)
target_include_directories(moonwhisper_shared INTERFACE
    $<TARGET_PROPERTY:MOONWHISPER,INCLUDE_DIRECTORIES>)
target_compile_definitions(moonwhisper_shared INTERFACE
    $<TARGET_PROPERTY:MOONWHISPER,COMPILE_DEFINITIONS>)

# The standalone program's application class is our own (core/plugin/MoonwhisperStandaloneApp.cpp);
# only the standalone target sees this definition, so the shared code is unchanged.
target_sources(MOONWHISPER_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/core/plugin/MoonwhisperStandaloneApp.cpp)
target_compile_definitions(MOONWHISPER_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
