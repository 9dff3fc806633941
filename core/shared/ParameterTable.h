#pragma once

#include "core/shared/DrumPads.h"
#include "core/shared/ScaleTable.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

// The plug-in's parameters, declared once: the processor builds its layout from this table in
// its order (the order, IDs, names, ranges and defaults a host sees and a saved state keeps),
// the editor attaches to these IDs, and the converter's options and --help read their names,
// ranges and choices here.
namespace ParameterId
{
inline constexpr const char* mode = "mode";
inline constexpr const char* pitchMode = "pitchMode";
inline constexpr const char* key = "key";
inline constexpr const char* scale = "scale";
inline constexpr const char* gate = "gate";
inline constexpr const char* octave = "octave";
inline constexpr const char* sensitivity = "sensitivity";
inline constexpr const char* bendRange = "bendRange";
inline constexpr const char* monitor = "monitor";
inline constexpr std::array<const char*, numDrumPads> padNote { "padNote0", "padNote1", "padNote2", "padNote3",
                                                                 "padNote4", "padNote5", "padNote6", "padNote7" };
inline constexpr const char* internalSound = "internalSound";
inline constexpr const char* tracking = "tracking";
inline constexpr const char* drumEars = "drumEars";
} // namespace ParameterId

enum class ParameterKind
{
    choice,   // one of `choices`; the default is an index
    number,   // a float from low to high in steps of step, skewed by skew on a slider
    integer,  // a whole number from low to high
    toggle    // off or on; the default is 0 or 1
};

struct ParameterRow
{
    const char* id;
    int version;                 // the version a host is told: 1 for a parameter added later
    const char* name;            // what a host shows
    ParameterKind kind;
    double low = 0.0, high = 0.0, step = 0.0, skew = 1.0;   // number and integer
    double defaultValue = 0.0;
    const char* const* choices = nullptr;                     // choice
    int numChoices = 0;
    const char* option = nullptr;                             // the converter's option that sets it, if any
};

namespace ParameterChoices
{
inline constexpr const char* mode[] = { "Melody", "Drums" };
inline constexpr const char* pitchMode[] = { "Scale", "Chromatic", "Free" };
inline constexpr auto key = keyNames;
inline constexpr auto scale = []
{
    std::array<const char*, scaleTable.size()> names {};
    for (std::size_t i = 0; i < scaleTable.size(); ++i)
        names[i] = scaleTable[i].name;
    return names;
}();
inline constexpr const char* bendRange[] = { "2", "12", "24" };
inline constexpr const char* tracking[] = { "Live", "Steady" };
inline constexpr const char* drumEars[] = { "Classic", "Voice" };
} // namespace ParameterChoices

namespace ParameterRows
{
template <typename Choices>
constexpr ParameterRow choice (const char* id, int version, const char* name, const Choices& choices, int defaultIndex,
                               const char* option)
{
    return { id, version, name, ParameterKind::choice, 0.0, 0.0, 0.0, 1.0, (double) defaultIndex, std::data (choices),
             (int) std::size (choices), option };
}

constexpr ParameterRow padNote (int pad, const char* name)
{
    return { ParameterId::padNote[(std::size_t) pad], 0, name, ParameterKind::integer, 0.0, 127.0, 1.0, 1.0,
             (double) drumPadDefaultNotes[(std::size_t) pad], nullptr, 0, "--pad-note" };
}
} // namespace ParameterRows

// The first eighteen are the original parameters; tracking, then drumEars, were appended after
// them.
inline constexpr std::array<ParameterRow, 20> parameterTable { {
    ParameterRows::choice (ParameterId::mode, 0, "Mode", ParameterChoices::mode, 0, "--mode"),
    ParameterRows::choice (ParameterId::pitchMode, 0, "Pitch Mode", ParameterChoices::pitchMode, 0, "--pitchMode"),
    ParameterRows::choice (ParameterId::key, 0, "Key", ParameterChoices::key, 0, "--key"),
    ParameterRows::choice (ParameterId::scale, 0, "Scale", ParameterChoices::scale, 0, "--scale"),
    { ParameterId::gate, 0, "Gate", ParameterKind::number, 0.001, 0.08, 0.0001, 0.4, 0.012, nullptr, 0, "--gate" },
    { ParameterId::octave, 0, "Octave", ParameterKind::integer, -2.0, 2.0, 1.0, 1.0, 0.0, nullptr, 0, "--octave" },
    { ParameterId::sensitivity, 0, "Drum Sensitivity", ParameterKind::number, 0.0, 1.0, 0.01, 1.0, 0.5, nullptr, 0,
      "--sensitivity" },
    ParameterRows::choice (ParameterId::bendRange, 0, "Bend Range", ParameterChoices::bendRange, 0, "--bendRange"),
    { ParameterId::monitor, 0, "Monitor Input", ParameterKind::toggle, 0.0, 1.0, 1.0, 1.0, 0.0, nullptr, 0, "--monitor" },
    ParameterRows::padNote (0, "Kick Note"),
    ParameterRows::padNote (1, "Snare Note"),
    ParameterRows::padNote (2, "Hat Note"),
    ParameterRows::padNote (3, "Open Hat Note"),
    ParameterRows::padNote (4, "Tom Note"),
    ParameterRows::padNote (5, "Clap Note"),
    ParameterRows::padNote (6, "Crash Note"),
    ParameterRows::padNote (7, "Ride Note"),
    { ParameterId::internalSound, 0, "Built-in Sound", ParameterKind::toggle, 0.0, 1.0, 1.0, 1.0, 1.0, nullptr, 0,
      "--no-sound" },
    // How a sung melody becomes notes (the converter's --tracking has choices of its own).
    ParameterRows::choice (ParameterId::tracking, 1, "Tracking", ParameterChoices::tracking, 0, nullptr),
    // How drum hits are heard: Classic, or Voice, made for human beatboxing (the converter's
    // --drum-ears has choices of its own).
    ParameterRows::choice (ParameterId::drumEars, 1, "Drum Ears", ParameterChoices::drumEars, 0, nullptr),
} };

// The row of a parameter ID, or nullptr.
constexpr const ParameterRow* findParameter (std::string_view id)
{
    for (const auto& row : parameterTable)
        if (id == row.id)
            return &row;
    return nullptr;
}

// The first row the converter's option sets (the first pad for --pad-note), or nullptr.
constexpr const ParameterRow* parameterForOption (std::string_view option)
{
    for (const auto& row : parameterTable)
        if (row.option != nullptr && option == row.option)
            return &row;
    return nullptr;
}

namespace ParameterRows
{
// Each pad's row is "padNote" and its index, named after its pad: "Kick Note" for the Kick.
constexpr bool namedAfterPads()
{
    // Rows are compared by their text only: a sanitizer's build refuses pointer comparisons
    // in a constant expression.
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const std::string_view wanted = ParameterId::padNote[(std::size_t) pad];
        const std::string_view padName = drumPadNames[(std::size_t) pad];
        int found = 0;
        for (const auto& row : parameterTable)
        {
            const std::string_view id = row.id, name = row.name;
            if (id != wanted)
                continue;
            ++found;
            if (id.size() != 8 || id.substr (0, 7) != "padNote" || id[7] != (char) ('0' + pad))
                return false;
            if (name.size() <= padName.size() || name.substr (0, padName.size()) != padName
                || name.substr (padName.size()) != " Note")
                return false;
        }
        if (found != 1)
            return false;
    }
    return true;
}
static_assert (namedAfterPads(), "every pad's note parameter is named after its pad");
} // namespace ParameterRows
