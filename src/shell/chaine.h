#pragma once
// The command-line tool's way through the straightening methods 0 to 4: the
// same file, trace lines, messages and saved bytes as loading, straightening
// and saving one after the other, holding only what that needs.
//
// The window's path keeps the display copy, both work rasters and the
// separate copy shown in Image2; here no display copy and no copy for Image2
// are made, and a work raster lives only as long as a pass reads it. The
// last pass of a method is made a band of 16 rows (one row of the encoder's
// 4:2:0 blocks) at a time in a small ring of row buffers. A band starts as a
// copy of the rows the pass's target holds (for the default method and
// method 2 the source's own rows, what travail1 holds where the pass writes
// nothing), the pass writes into it, and the encoder takes the bands in
// order as they complete. The threads share three kinds of work: decoding
// the next rows of the source (when the pass reads the picture as it is
// decoded), warping a band whose source rows are there, and handing the next
// complete band to the encoder (one holder of the decoder and of the encoder
// at a time). The file's bytes are let go once decoded; the stream goes to
// the file from the encoder's own buffer.
//
// Frames whose pass may fail part-way (near the perspective's singular
// line), and the literal loops, run the pass on the whole target raster,
// which fails in the literal order: the file is then never touched. A row
// that fails in a band stops the bands, and the pass is run that way too.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "editing/recadrage.h"
#include "raster/formats.h"
#include "shell/etat.h"
#include "shell/fichiers.h"
#include "straighten/plan.h"
#include "straighten/proportions.h"
#include "straighten/redressement.h"

namespace tavrin {

class boucle_en_lignes;
struct coupe_bandes;
class decodeur_lignes;
class decodage_photo;
class encodeur_image;

// The memory figure of this path for method methode (see
// octets_par_pixel_flux): the default method and method 2 hold the picture
// and a few bands of rows (octets_par_pixel_flux); method 3 two full rasters
// while it runs its passes, method 1 three during its second pass, and
// while their last pass streams, two beside the encoder's (a progressive
// output holds its coefficients, 3 bytes a pixel, and the stream). Measured
// as for octets_par_pixel_flux on a noisy 3000 x 2000 progressive file with
// full-resolution colour: 12.5 bytes a pixel for method 1, 10.8 for method
// 3; 16 leaves about 25 % to spare.
inline constexpr std::uint64_t octets_par_pixel_methode13 = 16;
// Method 4 holds the picture and a few bands of its result, but the result
// may have up to about twice the picture's pixels (the rectangle alone, at
// the photo's resolution), whose coefficients a progressive output holds
// until the end: 4 bytes a pixel for the picture, 3 for a progressive
// input's coefficients while it is decoded, up to 6 for the output's.
inline constexpr std::uint64_t octets_par_pixel_proportions = 16;

class chaine_flux {
public:
    explicit chaine_flux(etat_tavrin& e, systeme_fichiers& sys = systeme_reel());
    ~chaine_flux();
    chaine_flux(const chaine_flux&) = delete;
    chaine_flux& operator=(const chaine_flux&) = delete;

    // Reads the file and its header (charger_fichier_flux: the same errors)
    // and sets the sizes a preparation sets. False when the picture is one
    // this path leaves to the usual one (an empty picture, or one whose
    // display copy would have fewer than two rows): the caller then loads it
    // the usual way, which gives its errors.
    // octets_par_pixel is the memory figure of the path (see
    // octets_par_pixel_flux).
    bool charger(const std::string& nom, std::uint64_t octets_par_pixel = octets_par_pixel_flux);

    // With the frame in e.cadre: the steps of the method's plan (their trace
    // lines in e.journal), its passes run by this chain's driver (the last
    // one streamed into the encoder when it can), and the save into nom
    // (metadata as enregistrer writes them, unless e.garder_metadonnees is
    // off): the trace lines and the result of the window's command. False,
    // the picture decoded and nothing saved, when the frame is not closed.
    // Errors as the usual path raises them; decoding's come first, whatever
    // else fails.
    // With rectangle, the result cut to the rectangle it gives once the
    // steps are done (the method table's crop rectangle) as the crop cuts
    // it (recadrer_rectangle: the same trace lines and errors), the cut made
    // from the rows as they stream when it is no larger than the picture.
    using rectangle_recadrage = rectangle_reel (*)(const etat_tavrin& e);
    // proportions: method 4's request (its crop is demande.recadrer).
    bool redresser_enregistrer_plan(const std::string& nom, const plan_methode& plan, const reglages_boucle& reglages,
                                    rectangle_recadrage rectangle = nullptr,
                                    const demande_proportions& proportions = {});
    using coupe_flux = coupe_bandes;

    // The picture was decoded completely; until then a failure is a load's.
    bool decodee() const { return decodee_; }
    // Notes the decoding added to the metadata's (a refused colour profile):
    // they belong with the notes of the load.
    std::size_t notes_decodage() const { return notes_decodage_; }
    // The decoder had to mend the stream (see jeu_images::jpeg_endommage).
    bool endommage() const { return e_.images.jpeg_endommage; }

    // Decodes the whole picture (turned as its orientation says), for a
    // caller whose frame failed before the straightening: decoding's errors
    // come first; or for a caller that finds the frame in the picture, the
    // straightening then reading the picture decoded. lignes_pretes, when
    // given, follows the rows as they become final (decodage_photo::finir).
    void decoder_tout(const std::function<void(const raster& image, std::int32_t n)>& lignes_pretes = {});

private:
    // The driver of a plan's passes on this chain.
    class conducteur;

    // The decoder for the picture loaded, j.image sized (or decoded whole
    // and turned, for a turned photo), its row table set.
    void commencer_decodage();
    // Every row not decoded yet, then the file's bytes let go.
    void finir_decodage();
    // The rows of boucle, each starting as base's row, streamed into a new
    // encoder writing flux, the picture decoded meanwhile when it is not
    // yet. False, nothing kept in flux, when a row failed: the caller then
    // runs the pass on its whole target. Decoding's and encoding's errors
    // are raised. passe and nb_passes place it in the progress.
    // With coupe, the cut of the rows goes to the encoder.
    // larg_sortie x haut_sortie, when given, is the pass's output, which
    // then need not be the picture's size (the loop writes every pixel).
    bool diffuser(const boucle_en_lignes& boucle, const raster& base, const reglages_boucle& reglages,
                  tampon_octets& flux, int passe, int nb_passes, const coupe_flux* coupe = nullptr,
                  std::int32_t larg_sortie = 0, std::int32_t haut_sortie = 0);
    // The rows of boucle, each starting as base's row, into the rows of
    // cible (larg_img x haut_img, table set), the picture decoded meanwhile
    // when it is not yet. False when a row failed (cible then holds some of
    // the pass's rows): the caller runs the pass on its whole target.
    bool remplir(const boucle_en_lignes& boucle, const raster& base, raster& cible, const reglages_boucle& reglages,
                 int passe, int nb_passes) {
        return bandes(boucle, base, &cible, nullptr, reglages, passe, nb_passes);
    }
    // What both run: the rows into cible, or through a ring into enc.
    bool bandes(const boucle_en_lignes& boucle, const raster& base, raster* cible, encodeur_image* enc,
                const reglages_boucle& reglages, int passe, int nb_passes, const coupe_flux* coupe = nullptr,
                std::int32_t larg_sortie = 0, std::int32_t haut_sortie = 0);
    // The crop to r made while streaming (false: left to the whole-raster
    // path), m its measure (mesurer_coupe, whose trace lines it writes once
    // the rows have streamed), and the crop of a whole result into flux (as
    // afficher_resultat and recadrer_rectangle make it), its size; the
    // caller computes r once the pass is done, as the usual path does, so
    // that its failure comes after the pass's.
    bool planifier_coupe(const rectangle_reel& r, coupe_flux& c, mesure_coupe& m) const;
    // A method's steps on the frame before its pixels (they need the sizes
    // and corners alone), run while the picture may still be decoding. True
    // when the frame is closed and they succeeded; otherwise the rest of the
    // picture is decoded first, its errors coming first as on the usual
    // path, then the steps' error is raised, or false returned for a frame
    // that is not closed.
    bool etapes_cadre(const std::function<void()>& etapes);
    // The rows of a method's last pass streamed into flux, each starting
    // as base's row, cut to rectangle() as they stream when rectangle is
    // given; larg_sortie x haut_sortie is the pass's output as it comes in.
    // True when streamed: the output's size is then in larg_sortie x
    // haut_sortie and the crop's trace lines are written. False when the
    // caller must run the pass on its whole target: a row that failed, or
    // a cut that cannot stream (its rectangle raised, which the whole-raster
    // way raises again in its place).
    bool diffuser_recadre(const boucle_en_lignes& lignes, const raster& base, int passe, int nb_passes,
                          const std::function<rectangle_reel()>& rectangle, const reglages_boucle& reglages,
                          tampon_octets& flux, std::int32_t& larg_sortie, std::int32_t& haut_sortie);
    void recadrer_tampons(raster& resultat, table_lignes& table, const rectangle_reel& r, tampon_octets& flux,
                          std::int32_t& larg, std::int32_t& haut);
    // The blocks the encoder of the output writes itself, for a result of
    // larg x haut (none without metadata).
    blocs_metadonnees blocs_encodeur(std::int32_t larg, std::int32_t haut);
    // The whole of r into flux.
    void encoder_tout(const raster& r, tampon_octets& flux);
    // A work raster made a copy of the picture, as preparing leaves it; one
    // let go.
    void copie_image(raster& r, table_lignes& t);
    static void liberer_raster(raster& r, table_lignes& t);
    bool methode_en_flux(const std::string& nom,
                         const std::function<bool(tampon_octets&, std::int32_t&, std::int32_t&)>& corps);
    void enregistrer_flux(const std::string& nom, tampon_octets& flux, std::int32_t larg, std::int32_t haut);

    etat_tavrin& e_;
    systeme_fichiers& sys_;
    tampon_octets fichier_;
    std::unique_ptr<decodage_photo> dec_;
    bool decodee_ = false;
    // The format written, from the output's name (format_de_nom).
    format_image format_sortie_ = format_image::jpeg;
    std::size_t notes_decodage_ = 0;
};

}  // namespace tavrin
