/*
 * Scales the onset fraction by the window length: 0.35 of 1024 rounds to 358.
 */
#include "core/tracking/NoteModel.h"

#include <cmath>

int64_t NoteModel::onsetOffset (int64_t analysisWindow) const noexcept
{
    return (int64_t) std::llround ((double) config.onsetWindowFraction * (double) analysisWindow);
}
