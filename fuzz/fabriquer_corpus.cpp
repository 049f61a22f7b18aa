// Writes the seed corpus of the fuzz target into the directory given: small
// real JPEG files of every kind the loader meets (baseline, progressive,
// greyscale, restart markers, 4:4:4 and 4:2:0, CMYK and YCCK, arithmetic
// coding, optimised tables, extreme sizes, truncated files, a file with too
// many scans, files announcing far more than their data can hold), and
// photo metadata as cameras write them or damaged (every EXIF orientation,
// broken or oversized EXIF blocks, an unreadable XMP packet, a colour
// profile over several segments); PNG, TIFF, WebP and HEIC files of each
// kind their decoders take, with metadata, cut short, or announcing a huge
// picture. Some carry a frame in their last 16
// bytes (see cible.cpp).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cadres_degeneres.h"
#include "support/dossier_temp.h"
#include "support/fabrique_formats.h"
#include "support/fabrique_jpeg.h"
#include "support/metadonnees_test.h"

using namespace tavrin;
using test::espace_jpeg;
using test::options_jpeg;

namespace {

void ecrire(const std::string& dossier, const std::string& nom, const std::vector<std::uint8_t>& octets) {
    const std::string chemin = dossier + "/" + nom;
    std::FILE* f = std::fopen(chemin.c_str(), "wb");
    if (!f || std::fwrite(octets.data(), 1, octets.size(), f) != octets.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "écriture impossible : %s\n", chemin.c_str());
        std::exit(1);
    }
}

// Appends a frame for the fuzz target: a byte (even: 16-bit coordinates)
// then the four corners as little-endian 16-bit integers.
std::vector<std::uint8_t> avec_cadre(std::vector<std::uint8_t> j, const std::int16_t (&coins)[8]) {
    j.push_back(0);
    for (std::int16_t c : coins) {
        const auto u = static_cast<std::uint16_t>(c);
        j.push_back(static_cast<std::uint8_t>(u));
        j.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return j;
}

std::vector<std::uint8_t> coupe(std::vector<std::uint8_t> j, std::size_t n) {
    j.resize(n);
    return j;
}

// The frames of the robustness table as inputs of cible_cadre.cpp, each in
// corner order and as tavrin-redresser would order it.
void ecrire_cadres(const std::string& dossier) {
    int n = 0;
    for (const test::cadre_degenere& c : test::cadres_degeneres) {
        for (std::uint8_t drapeaux : {std::uint8_t{1}, std::uint8_t{3}}) {
            std::vector<std::uint8_t> o = {static_cast<std::uint8_t>(test::largeur_cadres / 4 - 2),
                                           static_cast<std::uint8_t>(test::hauteur_cadres / 4 - 2), drapeaux};
            for (int k = 0; k < 8; ++k) {
                // A quarter of the table's picture: the corners are scaled alike.
                const std::int32_t v = (k % 2 == 0 ? c.x[k / 2] : c.y[k / 2]) / 4;
                const auto u = static_cast<std::uint32_t>(v);
                for (int b = 0; b < 4; ++b) o.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
            }
            ecrire(dossier, "cadre_" + std::to_string(n++) + ".bin", o);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage : %s DOSSIER [DOSSIER_CADRES]\n", argv[0]);
        return 2;
    }
    const std::string d = argv[1];
    if (argc == 3) ecrire_cadres(argv[2]);
    const raster petit = test::motif(32, 24, 1);
    const auto jpeg = [](const raster& r, const options_jpeg& o = {}) { return test::encoder_jpeg(r, o); };

    ecrire(d, "base_420.jpg", jpeg(petit));
    ecrire(d, "base_444.jpg", jpeg(petit, {.sous_echantillonne = false}));
    ecrire(d, "progressif_420.jpg", jpeg(test::motif(48, 32, 2), {.progressif = true}));
    ecrire(d, "progressif_444.jpg", jpeg(petit, {.progressif = true, .sous_echantillonne = false}));
    ecrire(d, "gris.jpg", jpeg(petit, {.espace = espace_jpeg::gris}));
    ecrire(d, "gris_progressif.jpg", jpeg(petit, {.espace = espace_jpeg::gris, .progressif = true}));
    ecrire(d, "reprise.jpg", jpeg(test::motif(40, 40, 3), {.intervalle_reprise = 1}));
    ecrire(d, "reprise_progressif.jpg", jpeg(test::motif(40, 40, 3), {.progressif = true, .intervalle_reprise = 2}));
    ecrire(d, "cmjn.jpg", jpeg(petit, {.espace = espace_jpeg::cmjn}));
    ecrire(d, "ycck.jpg", jpeg(petit, {.espace = espace_jpeg::ycck}));
    ecrire(d, "arithmetique.jpg", jpeg(petit, {.arithmetique = true}));
    ecrire(d, "arithmetique_progressif.jpg", jpeg(petit, {.progressif = true, .arithmetique = true}));
    ecrire(d, "optimise.jpg", jpeg(petit, {.optimise = true}));
    ecrire(d, "lisse_qualite_10.jpg", jpeg(petit, {.qualite = 10, .lisse = true}));
    ecrire(d, "un_sur_un.jpg", jpeg(test::motif(1, 1, 4)));
    ecrire(d, "un_sur_n.jpg", jpeg(test::motif(1, 40, 5)));
    ecrire(d, "n_sur_un.jpg", jpeg(test::motif(40, 1, 6)));
    ecrire(d, "deux_sur_deux.jpg", jpeg(test::motif(2, 2, 7)));
    // Shown reduced to a single display row.
    ecrire(d, "large_2000_sur_2.jpg", jpeg(test::uni(2000, 2, 0x406080)));
    // Shown reduced to 0.5; the built-in frame then lies partly outside.
    ecrire(d, "haut_12_sur_1440.jpg", jpeg(test::uni(12, 1440, 0x804020), {.qualite = 50}));
    ecrire(d, "ecran_cadre.jpg",
           avec_cadre(jpeg(test::motif(160, 120, 8)), {16, 12, 150, 16, 140, 110, 8, 100}));
    ecrire(d, "ecran_parallelogramme.jpg",
           avec_cadre(jpeg(test::motif(160, 120, 9)), {20, 10, 120, 10, 140, 110, 40, 110}));
    const auto entier = jpeg(test::motif(64, 48, 10));
    ecrire(d, "tronque_entete.jpg", coupe(entier, 40));
    ecrire(d, "tronque_donnees.jpg", coupe(entier, entier.size() * 3 / 5));
    ecrire(d, "balayages_nombreux.jpg", test::repeter_dernier_balayage(jpeg(test::motif(16, 16, 11), {.progressif = true}), 700));
    // Far too few bytes for the picture announced, and a megapixel of
    // empty scans: refused before the decoder makes the picture up.
    ecrire(d, "bombe_densite.jpg", test::changer_dimensions(jpeg(test::motif(16, 16, 12)), 4000, 3000));
    ecrire(d, "bombe_arithmetique.jpg",
           test::changer_dimensions(jpeg(test::motif(16, 16, 13), {.arithmetique = true}), 16384, 16384));
    ecrire(d, "bombe_arithmetique_progressif.jpg",
           test::changer_dimensions(jpeg(test::motif(16, 16, 14), {.progressif = true, .arithmetique = true}), 16384, 16384));
    ecrire(d, "bombe_balayages_vides.jpg",
           test::changer_dimensions(test::ajouter_balayages_vides(jpeg(test::motif(16, 16, 15), {.progressif = true}), 85),
                                    1024, 1024));
    // Photo metadata.
    const auto photo = jpeg(test::motif(48, 32, 12));
    for (int o = 1; o <= 8; ++o) {
        test::champs_photo c;
        c.orientation = o;
        c.xmp = test::paquet_xmp(o);
        ecrire(d, "orientation_" + std::to_string(o) + ".jpg", test::avec_metadonnees(photo, c));
    }
    {
        test::champs_photo c;
        c.orientation = 6;
        c.plan_focal = true;
        c.vignette = true;
        c.iptc = true;
        c.commentaire = "commentaire";
        c.icc = test::profil_icc(70000);  // two segments
        ecrire(d, "metadonnees_completes.jpg",
               avec_cadre(test::avec_metadonnees(photo, c, jpeg(test::motif(8, 8))), {4, 4, 28, 2, 30, 44, 2, 40}));
        c = {};
        c.orientation = 9;
        ecrire(d, "orientation_9.jpg", test::avec_metadonnees(photo, c));
        c = {};
        c.description = std::string(60000, 'd');  // an EXIF block near a segment's limit
        ecrire(d, "exif_enorme.jpg", test::avec_metadonnees(photo, c));
    }
    for (const test::exif_abime& a : test::exifs_abimes())
        ecrire(d, std::string("exif_") + a.nom + ".jpg", test::avec_segment_exif(photo, a.tiff));
    ecrire(d, "xmp_illisible.jpg", test::avec_segment_xmp(photo, "<x:xmpmeta><rdf:RDF><rdf:Description a=\"\"><"));
    ecrire(d, "pas_une_image.jpg", {'P', 'a', 's', ' ', 'u', 'n', 'e', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});

    // The other formats, each decoder reached.
    using test::type_png;
    const test::blocs_test blocs{test::bloc_exif_test(6), test::paquet_xmp(6), test::profil_icc_valide()};
    const std::int16_t cadre_petit[8] = {2, 2, 29, 3, 30, 21, 1, 20};
    ecrire(d, "png_rvb.png", avec_cadre(test::ecrire_png(petit), cadre_petit));
    ecrire(d, "png_16_bits.png", test::ecrire_png(petit, {.bits = 16}));
    ecrire(d, "png_palette.png", test::ecrire_png(test::uni(20, 12, 0x336699), {.type = type_png::palette}));
    ecrire(d, "png_gris_alpha.png", test::ecrire_png(petit, {.type = type_png::gris_alpha, .alpha = 100}));
    ecrire(d, "png_entrelace_metadonnees.png", test::ecrire_png(petit, {.entrelace = true}, blocs));
    ecrire(d, "png_tronque.png", coupe(test::ecrire_png(petit), 200));
    ecrire(d, "png_bombe.png", test::png_annonce(50000, 50000));
    ecrire(d, "tiff_bandes.tif", avec_cadre(test::ecrire_tiff(petit), cadre_petit));
    ecrire(d, "tiff_tuiles_16_bits.tif", test::ecrire_tiff(petit, {.bits = 16, .tuiles = true}));
    ecrire(d, "tiff_gris_orientation_6.tif", test::ecrire_tiff(petit, {.gris = true, .orientation = 6}, blocs));
    ecrire(d, "tiff_tronque.tif", coupe(test::ecrire_tiff(petit, {.deflate = false}), 300));
    ecrire(d, "webp_sans_perte.webp", avec_cadre(test::ecrire_webp(petit), cadre_petit));
    ecrire(d, "webp_metadonnees.webp", test::ecrire_webp(petit, blocs));
    ecrire(d, "webp_bombe.webp", test::webp_annonce(16383, 16383));
    {
        const std::vector<std::uint8_t> w = test::ecrire_webp(petit);
        ecrire(d, "webp_tronque.webp", coupe(w, w.size() / 2));
    }
    if (heif_have_encoder_for_format(heif_compression_HEVC)) {
        const std::vector<std::uint8_t> h = test::ecrire_heic(test::motif(64, 48, 9), 6, {blocs.exif, "", {}});
        ecrire(d, "heic_tourne.heic", h);
        ecrire(d, "heic_tronque.heic", coupe(h, h.size() / 2));
        ecrire(d, "heic_bombe.heic", test::heic_annonce(60000, 60000));
    }
    return 0;
}
