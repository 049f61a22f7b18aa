#include "shell/enregistrement.h"

#include "common/erreur.h"
#include "raster/metadonnees.h"
#include "shell/commandes.h"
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
    metadonnees_photo& m = jpeg.metadonnees;
    const blocs_metadonnees blocs =
        blocs_encodeur(format, m, image.largeur(), image.hauteur(), e.garder_metadonnees);
    if (format != format_image::jpeg) {
        flux = encoder_image(format, image, false, blocs);
        if (progression) progression(1, 1);
    } else {
        flux = encoder_jpeg(image, jpeg.progressif, progression, blocs.icc);
    }
    if (metadonnees_apres_encodage(format, m, e.garder_metadonnees))
        flux = ecrire_metadonnees(std::move(flux), m, image.largeur(), image.hauteur(), m.notes);
    // The data held are now the saved stream.
    jpeg.donnees = std::move(flux);
    decrire_enregistrement(jpeg, image.largeur(), image.hauteur(), format);
    ecrire_fichier(nom, jpeg.donnees, sys);
}

void decrire_enregistrement(objet_jpeg& o, std::int32_t larg, std::int32_t haut, format_image f) {
    o.metadonnees.orientation = 1;
    o.largeur = larg;
    o.hauteur = haut;
    o.gris = false;
    o.format = f;
}

void enregistrer(etat_tavrin& e, const std::string& nom, const rappel_progression& progression) {
    enregistrer(e, nom, systeme_reel(), progression);
}

}  // namespace tavrin
