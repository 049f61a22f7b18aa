/*
 * Throws the arithmetic errors out of line, so the inline helpers hold only calls.
 */
#include "common/reel.h"

namespace tavrin {

void lever_division_par_zero() { throw erreur(messages::division_par_zero); }
void lever_operation_incorrecte() { throw erreur(messages::operation_incorrecte); }
void lever_debordement() { throw erreur(messages::debordement); }

}  // namespace tavrin
