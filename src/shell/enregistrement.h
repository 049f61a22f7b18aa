#pragma once
// Saving the picture shown (Image2) as a JPEG, PNG or TIFF file, the format
// following the file's name (format_de_nom).

#include <string>

#include "common/messages.h"
#include "raster/formats.h"
#include "shell/etat.h"
#include "shell/fichiers.h"
#include "raster/progression.h"

namespace tavrin {

// Raised when there is no picture to save (nothing loaded yet).
inline constexpr const char* message_aucune_image = messages::aucune_image;

// enregistrer of the commands, with the file system calls given: the picture
// of Image2 becomes image_jpeg's picture and is encoded (progressive when the
// last file loaded was); the loaded file's metadata go into the stream
// unless e.garder_metadonnees is off (see ecrire_metadonnees; what cannot be
// written is noted in image_jpeg's metadata notes); the stream becomes
// image_jpeg's compressed data and the content of the file nom, which is
// replaced only once the whole stream is on disk.
void enregistrer(etat_tavrin& e, const std::string& nom, systeme_fichiers& sys,
                 const rappel_progression& progression = {});

// The photo's object once a larg x haut result is saved in format f: the
// stream is written upright (it must never be turned again), always in
// colour, at that size, in that format.
void decrire_enregistrement(objet_jpeg& o, std::int32_t larg, std::int32_t haut, format_image f);

}  // namespace tavrin
