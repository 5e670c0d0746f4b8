// The plan section's typed accessors under their old name, for the modules above the plan that still
// include it: they live in logbook/plan_view.h, below the logbook's readers.
#pragma once

#include "logbook/plan_view.h"
#include "plan/plan.h"
