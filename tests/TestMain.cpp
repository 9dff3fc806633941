#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One message manager for the whole run: the parameter tree starts a timer, and editor
// components need it too. No display is needed.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
