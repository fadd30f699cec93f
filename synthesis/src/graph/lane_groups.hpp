// The second half of preparing a render plan: from the walk's steps, the runs
// a block makes (see RenderPlan).
#pragma once

#include "synthesis/context.hpp"

namespace synthesis {

// Fills plan.order and plan.runs from plan.steps, which the walk from
// plan.start has just listed, grouping where plan.group_lanes allows.
void plan_runs(SynthContext& context);

}  // namespace synthesis
