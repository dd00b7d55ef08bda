// The run of a patch: its steps in order, and how it ends.
#pragma once

#include <functional>
#include <span>

#include "ui.h"

namespace tl2::patcher {

inline constexpr int exitCodeApplied = 0;
inline constexpr int exitCodeNotApplied = 1;

// A step returns false after it has told the user why it stopped the run.
using PatchStep = std::function<bool()>;

// Runs steps in order until one returns false or throws, which ends the run
// unapplied.
// When all have passed, the finish label is marked, the final dialog shown,
// and the run ends applied once the user has closed it. Returns the exit code.
int runPatchSteps(Ui& ui, std::span<const PatchStep> steps);

}  // namespace tl2::patcher
