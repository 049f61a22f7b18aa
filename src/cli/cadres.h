#pragma once
// Frames found in the photos themselves, for tavrin-redresser:
//
//   --trouver-cadre     each photo's frame is found in the photo (a photo
//                       the corners file lists takes its line instead)
//   --lister-cadres     writes no picture: one line per photo, in the
//                       corners file's format, on standard output
//
// The photo is searched upright (its EXIF orientation applied), as corners
// given with --coins are read; the corners are whole pixels.

#include <functional>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "detection/detection.h"

namespace tavrin::cli {

// Loads the photo at chemin and finds its frame (reglages_detection's fils).
// A file that does not load raises its error, the one straightening it
// would give.
cadre_trouve chercher_cadre(const std::string& chemin, int fils = 0);

// The frame of the upright picture image that decoder fills: decoder is
// called with a function to tell as rows [0, n) of image become final, and
// the search works on them meanwhile on a second thread (recherche_cadre);
// with fils 1 the picture is decoded first, then searched on one thread.
// The same frame either way.
using annonce_lignes = std::function<void(const raster& image, std::int32_t n)>;
cadre_trouve chercher_en_decodant(const raster& image, int fils,
                                  const std::function<void(const annonce_lignes&)>& decoder);

// A frame found as the tool gives it: true with its corners in whole pixels
// and its trace line; false with the message "Cadre introuvable : raison".
bool cadre_en_coins(const cadre_trouve& c, char separateur, std::array<std::int32_t, 8>& coins, std::string& ligne,
                    std::string& message);

// The frame found in image (upright, full size) with fils threads: true
// with its corners in whole pixels and its trace line; false with the
// message "Cadre introuvable : raison".
bool cadre_de_l_image(const raster& image, int fils, char separateur, std::array<std::int32_t, 8>& coins,
                      std::string& ligne, std::string& message);

// True for the message of a photo whose frame was not found
// (message_cadre_introuvable).
bool est_refus_cadre(const std::string& message);

// --lister-cadres: for each of o.entrees, "NOM X1,Y1,X2,Y2,X3,Y3,X4,Y4" (NOM
// its file name without folder) or "# NOM : Cadre introuvable : raison" on
// sortie; a photo that does not load gets "tavrin-redresser : PHOTO :
// message" on erreurs, and with o.journal each frame found its trace line
// there ("PHOTO : cadre trouvé : ..."). Status 0 when every frame was found,
// 1 otherwise.
int lister_cadres(const options& o, std::ostream& sortie, std::ostream& erreurs, char separateur);

}  // namespace tavrin::cli
