#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "editing/recadrage.h"
#include "frame/cadre.h"
#include "raster/echantillonneur.h"
#include "straighten/geometrie.h"
#include "support/fabrique_jpeg.h"
#include "support/formes.h"
#include "support/jeu_memoire.h"

using namespace tavrin;
using test::lire_rgb;

namespace {

template <class F>
std::string message_de(F f) {
    try {
        f();
    } catch (const erreur& e) {
        return e.message();
    }
    return "";
}

bool memes_octets(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0;
}

// The crop command's inputs: centre and the four coordinates it reads.
struct coins_recadrage {
    double xc, yc;
    std::int32_t xp1, xp2, yp3, yp2;
};

void poser(magasin_cadre& c, etat_geometrie& g, const coins_recadrage& r) {
    g.xc = r.xc;
    g.yc = r.yc;
    c.xp[1] = r.xp1;
    c.xp[2] = r.xp2;
    c.yp[3] = r.yp3;
    c.yp[2] = r.yp2;
}

// A picture set up as after a load, with the picture shown and saved a
// separate result (as after a straightening).
struct jeu {
    jeu_images images;
    magasin_cadre cadre;
    etat_geometrie geo;
    journal_trace journal;
    raster non_coupe;

    jeu(std::int32_t larg, std::int32_t haut, double echelle = 1.0) {
        test::installer_image(images, test::motif(larg, haut));
        non_coupe = test::motif(larg, haut, 5);
        afficher_resultat(images, &non_coupe);
        if (echelle != 1.0) {
            // As a preparation of a larger picture would: a reduced display
            // copy and its table.
            images.echelle = echelle;
            images.larg_aff = static_cast<std::int32_t>(larg * echelle + 0.5);
            images.haut_aff = static_cast<std::int32_t>(haut * echelle + 0.5);
            images.affichage.redimensionner(images.larg_aff, images.haut_aff);
            afficher_resultat(images);
            remplir_table(images.affichage, images.haut_aff, images.lignes_aff);
        }
    }
    void recadrer(const coins_recadrage& r) {
        poser(cadre, geo, r);
        recadrer_coins(images, cadre, geo, journal);
    }
    std::vector<std::string> dernieres_lignes() const {
        return {journal.lignes.end() - 2, journal.lignes.end()};
    }
};

// True when the row table describes the raster (first and last rows).
bool table_decrit(const raster& r, const table_lignes& t) {
    return !r.vide() && t.size() == static_cast<std::size_t>(r.hauteur()) && t[0] == r.donnees() &&
           t.back() == r.donnees() + static_cast<std::ptrdiff_t>(r.hauteur() - 1) * r.pas();
}

}  // namespace

TEST(Recadrer, RectangleDuCadreAutourDuCentre) {
    for (double echelle : {1.0, 0.5}) {
        SCOPED_TRACE(echelle);
        jeu j(1000, 800, echelle);
        const raster image_avant = j.images.image;
        j.recadrer({500, 400, -412, 400, -388, 202});
        EXPECT_EQ(j.dernieres_lignes(), (std::vector<std::string>{"812 590", "88 12 900 602"}));
        const raster& coupe = j.images.image2();
        ASSERT_EQ(coupe.largeur(), 812);
        ASSERT_EQ(coupe.hauteur(), 590);
        for (std::int32_t y = 0; y < 590; ++y)
            for (std::int32_t x = 0; x < 812; ++x)
                ASSERT_EQ(lire_rgb(coupe, x, y), lire_rgb(j.non_coupe, x + 88, y + 12)) << x << "," << y;
        // The uncut picture in travail1; the picture as prepared untouched.
        EXPECT_TRUE(memes_octets(j.images.travail1, j.non_coupe));
        EXPECT_TRUE(memes_octets(j.images.image, image_avant));
        // The display copy: the cut reduced by echelle.
        EXPECT_EQ(j.images.affichage.largeur(), echelle == 1.0 ? 812 : 406);
        EXPECT_EQ(j.images.affichage.hauteur(), echelle == 1.0 ? 590 : 295);
        if (echelle == 1.0) {
            EXPECT_TRUE(memes_octets(j.images.affichage, coupe));
        }
        // Sizes of the image set kept; the display copy's table no longer
        // describes anything, and reads of kind 0 give the background.
        EXPECT_EQ(j.images.larg_img, 1000);
        EXPECT_EQ(j.images.larg_aff, echelle == 1.0 ? 1000 : 500);
        EXPECT_TRUE(j.images.lignes_aff.empty());
        EXPECT_EQ(lire_pixel(j.images, source_affichage, 10, 10), 0x00FFFFFFu);
    }
}

TEST(Recadrer, EgaliteAuPairEtSourceEtiree) {
    // x0 = 100.5 rounds to 100, x1 = 101.5 to 102, and w = Round(1) = 1:
    // two source columns onto one.
    jeu j(200, 40);
    j.recadrer({100.5, 10, 0, 1, 0, 4});
    EXPECT_EQ(j.dernieres_lignes(), (std::vector<std::string>{"1 4", "100 10 102 14"}));
    const raster& coupe = j.images.image2();
    ASSERT_EQ(coupe.largeur(), 1);
    ASSERT_EQ(coupe.hauteur(), 4);
    for (std::int32_t y = 0; y < 4; ++y) {
        const std::uint32_t v = lire_rgb(coupe, 0, y);
        EXPECT_TRUE(v == lire_rgb(j.non_coupe, 100, 10 + y) || v == lire_rgb(j.non_coupe, 101, 10 + y)) << y;
    }
}

TEST(Recadrer, PuisRevenirMontreLImageNonCoupee) {
    jeu j(1000, 800, 0.5);
    const raster affichage_avant = j.images.affichage;
    j.recadrer({500, 400, -412, 400, -388, 202});
    revenir_recadrage(j.images);
    EXPECT_TRUE(memes_octets(j.images.image2(), j.non_coupe));
    EXPECT_TRUE(memes_octets(j.images.affichage, affichage_avant));
    EXPECT_TRUE(table_decrit(j.images.affichage, j.images.lignes_aff));
    EXPECT_EQ(j.journal.taille(), 3u);  // revert writes no line
}

TEST(Recadrer, DeuxRecadragesPuisUnRetour) {
    jeu j(1000, 800);
    j.recadrer({500, 400, -412, 400, -388, 202});
    const raster premiere_coupe = j.images.image2();
    j.recadrer({100, 100, -50, 50, -40, 40});
    EXPECT_EQ(j.dernieres_lignes(), (std::vector<std::string>{"100 80", "50 60 150 140"}));
    EXPECT_EQ(lire_rgb(j.images.image2(), 0, 0), lire_rgb(premiere_coupe, 50, 60));
    EXPECT_TRUE(memes_octets(j.images.travail1, premiere_coupe));
    revenir_recadrage(j.images);
    EXPECT_TRUE(memes_octets(j.images.image2(), premiere_coupe));
    EXPECT_EQ(j.images.affichage.largeur(), 1000);
    EXPECT_EQ(j.images.affichage.hauteur(), 800);
}

TEST(Recadrer, TaillesNegativesNullesEtRectanglesHorsDeLImage) {
    // A 40 x 30 picture; the rectangle between the two corners whichever
    // their order, white wherever it leaves the picture.
    struct cas {
        const char* nom;
        coins_recadrage coins;
        const char* lignes[2];
        std::int32_t larg, haut;  // of the cut
        std::int32_t gauche, haut_src;  // top-left of the source rectangle
    };
    const cas table[] = {
        {"y vers le bas", {20, 15, -10, 10, 5, -5}, {"20 -10", "10 20 30 10"}, 20, 10, 10, 10},
        {"x et y inverses", {20, 15, 10, -10, 5, -5}, {"-20 -10", "30 20 10 10"}, 20, 10, 10, 10},
        {"largeur nulle", {20, 15, 3, 3, -5, 5}, {"0 10", "23 10 23 20"}, 0, 0, 0, 0},
        {"hauteur nulle", {20, 15, -5, 5, 2, 2}, {"10 0", "15 17 25 17"}, 0, 0, 0, 0},
        {"a gauche de l'image", {-100, 15, -20, 10, -5, 5}, {"30 10", "-120 10 -90 20"}, 30, 10, -120, 10},
        {"loin en dessous", {20, 1e6, -5, 5, -5, 5}, {"10 10", "15 999995 25 1000005"}, 10, 10, 15, 999995},
        {"a cheval sur le bord droit", {30, 15, -5, 20, -5, 5}, {"25 10", "25 10 50 20"}, 25, 10, 25, 10},
        {"plus grande que l'image", {20, 15, -30, 30, -25, 25}, {"60 50", "-10 -10 50 40"}, 60, 50, -10, -10},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        jeu j(40, 30);
        j.recadrer(t.coins);
        EXPECT_EQ(j.dernieres_lignes(), (std::vector<std::string>{t.lignes[0], t.lignes[1]}));
        const raster& coupe = j.images.image2();
        EXPECT_TRUE(memes_octets(j.images.travail1, j.non_coupe));
        if (t.larg == 0) {
            EXPECT_TRUE(coupe.vide());
            EXPECT_TRUE(j.images.affichage.vide());
            continue;
        }
        ASSERT_EQ(coupe.largeur(), t.larg);
        ASSERT_EQ(coupe.hauteur(), t.haut);
        for (std::int32_t y = 0; y < t.haut; ++y)
            for (std::int32_t x = 0; x < t.larg; ++x) {
                const std::int32_t sx = t.gauche + x, sy = t.haut_src + y;
                const bool dedans = sx >= 0 && sy >= 0 && sx < 40 && sy < 30;
                ASSERT_EQ(lire_rgb(coupe, x, y), dedans ? lire_rgb(j.non_coupe, sx, sy) : 0xFFFFFFu) << x << "," << y;
            }
        EXPECT_TRUE(memes_octets(j.images.affichage, coupe));
    }
}

TEST(Recadrer, TropGrandPourLaMemoireRefuseSansRienChanger) {
    jeu j(40, 30);
    const raster affichage_avant = j.images.affichage;
    const raster travail1_avant = j.images.travail1;
    poser(j.cadre, j.geo, {20, 15, -2000000000, 2000000000, -5, 5});
    EXPECT_EQ(message_de([&] { recadrer_coins(j.images, j.cadre, j.geo, j.journal); }),
              "Recadrage trop grand pour la mémoire disponible : 4000000000 × 10 pixels");
    poser(j.cadre, j.geo, {20, 15, -100000, 100000, -100000, 100000});
    EXPECT_EQ(message_de([&] { recadrer_coins(j.images, j.cadre, j.geo, j.journal); }),
              "Recadrage trop grand pour la mémoire disponible : 200000 × 200000 pixels");
    EXPECT_TRUE(memes_octets(j.images.image2(), j.non_coupe));
    EXPECT_TRUE(memes_octets(j.images.affichage, affichage_avant));
    EXPECT_TRUE(memes_octets(j.images.travail1, travail1_avant));
    EXPECT_EQ(j.journal.taille(), 1u);
}

TEST(Recadrer, JusteApresUnChargementLaisseLImagePrepareeIntacte) {
    // Image2 still shows the raster of kind 2 itself: the cut goes into a
    // copy of its own, so that the picture as prepared and its row table
    // stay as every straightening expects them.
    jeu_images images;
    test::installer_image(images, test::motif(40, 30));
    const raster prepare = images.image;
    const std::uint8_t* lignes = images.image.donnees();
    magasin_cadre c;
    etat_geometrie g;
    journal_trace j;
    poser(c, g, {20, 15, -5, 5, -5, 5});
    recadrer_coins(images, c, g, j);
    EXPECT_TRUE(images.image2_separee);
    EXPECT_EQ(images.image2().largeur(), 10);
    EXPECT_TRUE(memes_octets(images.image, prepare));
    EXPECT_EQ(images.image.donnees(), lignes);
    EXPECT_TRUE(table_decrit(images.image, images.lignes_img));
    // Revert brings back the whole picture, again as a copy.
    revenir_recadrage(images);
    EXPECT_TRUE(memes_octets(images.image2(), prepare));
    EXPECT_TRUE(memes_octets(images.image, prepare));
}

TEST(Recadrer, SansImage) {
    jeu_images images;
    magasin_cadre c;
    etat_geometrie g;
    journal_trace j;
    poser(c, g, {0, 0, -5, 5, -5, 5});
    recadrer_coins(images, c, g, j);
    EXPECT_EQ(j.lignes, (std::vector<std::string>{"", "10 10", "-5 -5 5 5"}));
    // Outside every picture: the background, which a set never prepared
    // holds as zeros.
    EXPECT_EQ(lire_rgb(images.image2(), 0, 0), 0u);
    revenir_recadrage(images);
    EXPECT_TRUE(images.image2().vide());
    EXPECT_TRUE(images.affichage.vide());
}

TEST(RetablirRasters, ApresDeuxRecadragesEtUnRetour) {
    // After two crops travail1 holds the first cut, and the display copy has
    // the second cut's size: both go back to their prepared sizes, travail1
    // as a copy of the picture as prepared, with tables that describe them.
    jeu j(40, 30);
    j.recadrer({20, 15, -10, 10, -5, 5});
    j.recadrer({10, 5, -3, 3, -2, 2});
    ASSERT_EQ(j.images.travail1.largeur(), 20);
    retablir_rasters(j.images);
    EXPECT_TRUE(memes_octets(j.images.travail1, j.images.image));
    EXPECT_TRUE(table_decrit(j.images.travail1, j.images.lignes_t1));
    EXPECT_TRUE(table_decrit(j.images.travail2, j.images.lignes_t2));
    EXPECT_EQ(j.images.affichage.largeur(), 40);
    EXPECT_EQ(j.images.affichage.hauteur(), 30);
    EXPECT_TRUE(table_decrit(j.images.affichage, j.images.lignes_aff));

    // A work raster still in place is kept as it is: after one crop of a
    // full-size result, travail1 holds that result in its own storage.
    jeu k(40, 30);
    const std::uint8_t* stockage = k.images.travail1.donnees();
    k.recadrer({20, 15, -10, 10, -5, 5});
    retablir_rasters(k.images);
    EXPECT_EQ(k.images.travail1.donnees(), stockage);
    EXPECT_TRUE(memes_octets(k.images.travail1, k.non_coupe));
}
