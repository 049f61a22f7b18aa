#include "shell/enregistrement.h"

#include "common/erreur.h"
#include "raster/metadonnees.h"
#include "shell/commandes.h"
#include "raster/format_png.h"
#include "raster/formats.h"
#include "raster/jpeg.h"

namespace tavrin {

void enregistrer(etat_tavrin& e, const std::string& nom, systeme_fichiers& sys,
                 const rappel_progression& progression) {
    const raster& image = e.images.image2();
    // Nothing loaded: report it rather than write an empty file.
    if (image.vide()) throw erreur(message_aucune_image);

    // Encode first, in memory: the file is touched only once the stream is
    // complete. The progressive setting is the one the last load left.
    objet_jpeg& jpeg = e.images.image_jpeg;
    std::vector<std::uint8_t> flux;
    const format_image format = format_de_nom(nom);
    if (format != format_image::jpeg) {
        // A PNG carries every block in its chunks, written by its encoder;
        // a TIFF its profile there, the rest written afterwards.
        blocs_metadonnees blocs;
        if (e.garder_metadonnees) {
            if (format == format_image::png)
                blocs = blocs_png(jpeg.metadonnees, image.largeur(), image.hauteur(), jpeg.metadonnees.notes);
            else
                blocs.icc = jpeg.metadonnees.icc;
        }
        flux = encoder_image(format, image, false, blocs);
        if (e.garder_metadonnees && format == format_image::tiff)
            flux = ecrire_metadonnees(std::move(flux), jpeg.metadonnees, image.largeur(), image.hauteur(),
                                      jpeg.metadonnees.notes);
        if (progression) progression(1, 1);
    } else if (e.garder_metadonnees) {
        flux = encoder_jpeg(image, jpeg.progressif, progression, jpeg.metadonnees.icc);
        flux = ecrire_metadonnees(std::move(flux), jpeg.metadonnees, image.largeur(), image.hauteur(),
                                  jpeg.metadonnees.notes);
    } else {
        flux = encoder_jpeg(image, jpeg.progressif, progression);
    }
    // The stream is written upright: it must never be turned again.
    jpeg.metadonnees.orientation = 1;
    jpeg.donnees = std::move(flux);
    jpeg.largeur = image.largeur();
    jpeg.hauteur = image.hauteur();
    jpeg.gris = false;  // always written in colour
    // The data held are now the saved stream, in its format.
    jpeg.format = format;
    ecrire_fichier(nom, jpeg.donnees, sys);
}

void enregistrer(etat_tavrin& e, const std::string& nom, const rappel_progression& progression) {
    enregistrer(e, nom, systeme_reel(), progression);
}

}  // namespace tavrin
