#pragma once
// The command-line tool's way through the default straightening (and, less
// lean, through method 4): the same file, trace lines, messages and saved
// bytes as loading, straightening and saving one after the other, holding
// only what that needs.
//
// The window's path keeps the display copy, both work rasters and the
// separate copy shown in Image2; here the full-size picture alone is held,
// and the output is made a band of 16 rows (one row of the encoder's
// 4:2:0 blocks) at a time in a small ring of row buffers. A band starts as a
// copy of the source's own rows (what travail1 holds where the loop writes
// nothing), the loop writes into it, and the encoder takes the bands in
// order as they complete. The threads of the loop share three kinds of
// work: decoding the next rows of the source, warping a band whose source
// rows are decoded, and handing the next complete band to the encoder (one
// holder of the decoder and of the encoder at a time). The file's bytes are
// let go once decoded; the stream goes to the file from the encoder's own
// buffer.
//
// Frames whose loop may fail part-way (near the perspective's singular
// line), and the literal loops, keep the whole-raster loop (a full travail1),
// which fails in the literal order: the file is then never touched.

#include <cstddef>
#include <memory>
#include <string>

#include "shell/etat.h"
#include "shell/fichiers.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"

namespace tavrin {

class chaine_defaut {
public:
    explicit chaine_defaut(etat_tavrin& e, systeme_fichiers& sys = systeme_reel());
    ~chaine_defaut();
    chaine_defaut(const chaine_defaut&) = delete;
    chaine_defaut& operator=(const chaine_defaut&) = delete;

    // Reads the file and its header (charger_fichier_flux: the same errors)
    // and sets the sizes a preparation sets. False when the picture is one
    // this path leaves to the usual one (an empty picture, or one whose
    // display copy would have fewer than two rows): the caller then loads it
    // the usual way, which gives its errors.
    // octets_par_pixel is the memory figure of the path (see
    // octets_par_pixel_flux).
    bool charger(const std::string& nom, std::uint64_t octets_par_pixel = octets_par_pixel_flux);

    // With the frame in e.cadre: the default method's geometry (its trace
    // lines in e.journal), then the pixel loop straight into the encoder,
    // and the save into nom (metadata as enregistrer writes them, unless
    // e.garder_metadonnees is off). False, the picture decoded and nothing
    // saved, when the frame is not closed. Errors as the usual path raises
    // them; decoding's come first, whatever else fails.
    bool redresser_enregistrer(const std::string& nom, const reglages_boucle& reglages);

    // Method 4 ("Proportions réelles") the same way, buffered: the picture
    // decoded whole, the pass into the result alone (the picture's copy, or
    // the rectangle alone with demande.recadrer), encoded and saved; no
    // display copy, travail2 or copy for Image2.
    bool redresser_enregistrer_proportions(const std::string& nom, const demande_proportions& demande,
                                           const reglages_boucle& reglages);

    // The picture was decoded completely; until then a failure is a load's.
    bool decodee() const { return decodee_; }
    // The decoder had to mend the stream (see jeu_images::jpeg_endommage).
    bool endommage() const { return e_.images.jpeg_endommage; }

    struct chantier;

private:
    void decoder_tout();
    void enregistrer_flux(const std::string& nom, tampon_octets& flux, std::int32_t larg, std::int32_t haut);

    etat_tavrin& e_;
    systeme_fichiers& sys_;
    tampon_octets fichier_;
    bool decodee_ = false;
};

}  // namespace tavrin
