#pragma once
// Everything the program holds between events: the image set, the frame
// store, the geometry state and the trace log, plus the current file name.
// Owned by the window (or by the command-line tool, or by a test) and passed
// by reference to the procedures.

#include <string>

#include "common/journal.h"
#include "frame/cadre.h"
#include "raster/jeu_images.h"
#include "straighten/geometrie.h"

namespace tavrin {

struct etat_tavrin {
    jeu_images images;
    magasin_cadre cadre;
    etat_geometrie geo;
    journal_trace journal;
    std::string nom_fichier;  // current picture file, reloaded by "Recharger"
    // Saves carry the loaded file's metadata (EXIF, XMP, IPTC, comment, ICC
    // profile); off, they write the picture alone.
    bool garder_metadonnees = true;
};

}  // namespace tavrin
