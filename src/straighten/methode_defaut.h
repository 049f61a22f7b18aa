#pragma once
// The default method as a plan: the geometry from the frame (its trace
// lines), then its one pass, the picture into travail1.

#include "straighten/plan.h"

namespace tavrin {

// The geometry steps alone: the frame's points and axes, the horizon
// rotation, the perspective's constants, the aspect factor, the frame's
// rotation and the final scale (redressement.h), on a closed frame.
void etapes_geometrie_defaut(const contexte_methode& c);

extern const plan_methode plan_defaut;

}  // namespace tavrin
