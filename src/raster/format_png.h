#pragma once
// PNG streams with libpng: header and metadata chunks (eXIf, iTXt XMP,
// iCCP), the whole picture decoded into a raster, and 8-bit RGB encoding.
// See formats.h for what each gives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/formats.h"

namespace tavrin {

entete_image lire_entete_png(const std::uint8_t* donnees, std::size_t taille);
void decoder_png(const std::uint8_t* donnees, std::size_t taille, raster& sortie);

// The blocks of m as a PNG of largeur x hauteur carries them (see
// blocs_pour_sortie); a colour profile libpng would refuse (inconsistent,
// or not an RGB one) is left out with a note.
blocs_metadonnees blocs_png(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur,
                            std::vector<std::string>& notes);

// Blue, green, red with an alpha in the fourth byte made opaque: composited
// on white, each colour rounded to the nearest level.
void composer_sur_blanc(raster& r);

class encodeur_png final : public encodeur_image {
public:
    encodeur_png(std::int32_t largeur, std::int32_t hauteur, tampon_octets& sortie, const blocs_metadonnees& blocs);
    ~encodeur_png() override;
    void ecrire(const std::uint8_t* const* lignes, std::int32_t n) override;
    void finir() override;

    struct etat;

private:
    std::unique_ptr<etat> e_;
};

}  // namespace tavrin
