#pragma once
// Method 4 ("Proportions réelles") as a plan: the frame read as the
// photograph of a rectangle, its ratio estimated (or given), then one pass:
// the whole picture into travail1, or the rectangle alone into a result of
// its own size.

#include "straighten/plan.h"
#include "straighten/proportions.h"

namespace tavrin {

// Everything the method does on a closed frame before its pass: the
// checks, the trace lines, the ratio kept in c.geo; returns the plan of the
// pass.
plan_proportions planifier_methode4(const contexte_methode& c, const demande_proportions& demande);

extern const plan_methode plan_methode4;

}  // namespace tavrin
