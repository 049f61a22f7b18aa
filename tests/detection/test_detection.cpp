// The frame search on generated photographs whose corners are known exactly
// (support/scenes_detection.h): found within 0.2 % of the picture's
// diagonal across cameras, tables, contents and damage; refused with its
// reason where no single sheet lies whole in the picture; the same corners
// whatever the number of threads; each source of straight lines usable.

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <string>

#include "detection/detection.h"
#include "support/scenes_detection.h"

namespace tavrin {
namespace {

using test::coin_feuille;
using test::contenu_feuille;
using test::fond_scene;
using test::photo_scene;
using test::sans_feuille;
using test::scene_detection;

std::array<double, 8> en_tableau(const quadrilatere& q) {
    std::array<double, 8> t{};
    for (std::size_t k = 0; k < 4; ++k) t[2 * k] = q[k].x, t[2 * k + 1] = q[k].y;
    return t;
}

struct cas_feuille {
    const char* nom;
    scene_detection scene;
};
// A case is shown by its name in the test's listing.
void PrintTo(const cas_feuille& c, std::ostream* os) { *os << c.nom; }

scene_detection scene(fond_scene fond, double focale, double inclinaison, double roulis) {
    scene_detection s;
    s.fond = fond;
    s.vue.focale_mm = focale;
    s.vue.inclinaison = inclinaison;
    s.vue.roulis = roulis;
    s.vue.panoramique = 8;
    s.vue.remplissage = 0.7;
    s.qualite = 85;
    return s;
}

template <class F>
scene_detection avec(scene_detection s, F f) {
    f(s);
    return s;
}

class FeuilleTrouvee : public ::testing::TestWithParam<cas_feuille> {};

TEST_P(FeuilleTrouvee, CoinsAMoinsDeDeuxMilliemesDeLaDiagonale) {
    const scene_detection& s = GetParam().scene;
    const photo_scene p(s);
    const cadre_trouve c = trouver_cadre(p.rendre());
    ASSERT_TRUE(c.trouve) << c.raison;
    EXPECT_LE(test::pire_ecart(p.coins(), en_tableau(c.coins)), 0.002 * std::hypot(s.vue.larg, s.vue.haut));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FeuilleTrouvee,
    ::testing::Values(
        // Every table, wide and long lenses, tilts up to 60 degrees.
        cas_feuille{"sombre_24mm_incline_45", scene(fond_scene::sombre, 24, 45, 0)},
        cas_feuille{"moyen_50mm_tourne", scene(fond_scene::moyen, 50, 10, 25)},
        cas_feuille{"bois_85mm", scene(fond_scene::bois, 85, -20, -12)},
        cas_feuille{"blanc_sur_blanc", scene(fond_scene::blanc, 35, 15, 5)},
        cas_feuille{"incline_60", scene(fond_scene::moyen, 28, 60, 3)},
        // A page of text and ruled tables: the page, not a table.
        cas_feuille{"page_dense_sur_bois",
                    avec(scene(fond_scene::bois, 35, 20, 8), [](auto& s) { s.contenu = contenu_feuille::texte; })},
        cas_feuille{"page_dense_sur_blanc",
                    avec(scene(fond_scene::blanc, 28, 30, -6), [](auto& s) { s.contenu = contenu_feuille::texte; })},
        // A framed picture: the outer frame.
        cas_feuille{"image_encadree",
                    avec(scene(fond_scene::sombre, 50, 15, 4), [](auto& s) { s.contenu = contenu_feuille::encadre; })},
        // Damage: the shadow, the corners, noise and strong compression.
        cas_feuille{"ombre_franche", avec(scene(fond_scene::moyen, 35, 25, 10), [](auto& s) { s.ombre = true; })},
        cas_feuille{"coins_arrondis",
                    avec(scene(fond_scene::sombre, 35, 20, -15), [](auto& s) { s.coins = coin_feuille::arrondi; })},
        cas_feuille{"coin_corne", avec(scene(fond_scene::moyen, 40, 15, 10),
                                       [](auto& s) {
                                           s.coins = coin_feuille::corne;
                                           s.contenu = contenu_feuille::texte;
                                       })},
        cas_feuille{"bruit_et_jpeg_50", avec(scene(fond_scene::bois, 30, 35, 5),
                                             [](auto& s) {
                                                 s.bruit = 7;
                                                 s.qualite = 50;
                                             })},
        cas_feuille{"portrait_couche", avec(scene(fond_scene::moyen, 26, 10, 90),
                                            [](auto& s) { s.vue.rapport = 297.0 / 210; })}),
    [](const ::testing::TestParamInfo<cas_feuille>& i) { return std::string(i.param.nom); });

TEST(ImageEncadree, LeCadreExterieurEtLeCadreInterieurEnSecond) {
    scene_detection s = scene(fond_scene::moyen, 35, 20, 6);
    s.contenu = contenu_feuille::encadre;
    const photo_scene p(s);
    const cadre_trouve c = trouver_cadre(p.rendre());
    ASSERT_TRUE(c.trouve) << c.raison;
    ASSERT_FALSE(c.suivants.empty());
    // The runner-up lies inside the frame found, a few percent in.
    const auto& q = c.coins;
    for (const point_reel& r : c.suivants[0]) {
        EXPECT_GT(r.x, std::min(q[0].x, q[3].x));
        EXPECT_LT(r.x, std::max(q[1].x, q[2].x));
        EXPECT_GT(r.y, std::min(q[0].y, q[1].y));
        EXPECT_LT(r.y, std::max(q[2].y, q[3].y));
    }
}

struct cas_refus {
    const char* nom;
    scene_detection scene;
    const char* raison;  // null: any reason
};
void PrintTo(const cas_refus& c, std::ostream* os) { *os << c.nom; }

class CadreRefuse : public ::testing::TestWithParam<cas_refus> {};

TEST_P(CadreRefuse, SansCadreEtAvecSaRaison) {
    const photo_scene p(GetParam().scene);
    const cadre_trouve c = trouver_cadre(p.rendre());
    EXPECT_FALSE(c.trouve);
    if (GetParam().raison) EXPECT_EQ(c.raison, GetParam().raison);
    else EXPECT_FALSE(c.raison.empty());
}

scene_detection vide(sans_feuille v, std::uint32_t graine) {
    scene_detection s;
    s.vide = v;
    s.graine = graine;
    s.qualite = 80;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, CadreRefuse,
    ::testing::Values(
        cas_refus{"coin_dehors_a_gauche", avec(scene(fond_scene::moyen, 35, 10, 8),
                                               [](auto& s) { s.decalage_x = 0.45 * s.vue.larg; }),
                  raisons_cadre::depasse},
        cas_refus{"coin_dehors_en_bas", avec(scene(fond_scene::sombre, 35, 20, -10),
                                             [](auto& s) { s.decalage_y = -0.3 * s.vue.haut; }),
                  raisons_cadre::depasse},
        cas_refus{"feuille_minuscule", avec(scene(fond_scene::sombre, 35, 0, 5),
                                            [](auto& s) { s.vue.remplissage = 0.2; }),
                  raisons_cadre::trop_petit},
        cas_refus{"paysage", vide(sans_feuille::paysage, 3), nullptr},
        cas_refus{"planches", vide(sans_feuille::texture, 4), nullptr},
        cas_refus{"facade", vide(sans_feuille::facade, 5), nullptr}),
    [](const ::testing::TestParamInfo<cas_refus>& i) { return std::string(i.param.nom); });

TEST(CadreRefuse, ImageVideOuMinuscule) {
    EXPECT_EQ(trouver_cadre(raster{}).raison, raisons_cadre::aucun_bord);
    raster petit;
    petit.redimensionner(8, 8);
    std::fill(petit.donnees(), petit.donnees() + petit.taille_octets(), std::uint8_t{200});
    EXPECT_FALSE(trouver_cadre(petit).trouve);
    raster uni;
    uni.redimensionner(400, 300);
    std::fill(uni.donnees(), uni.donnees() + uni.taille_octets(), std::uint8_t{120});
    EXPECT_EQ(trouver_cadre(uni).raison, raisons_cadre::aucun_bord);
}

TEST(CadreRefuse, DeuxFeuillesSemblables) {
    // Two copies of one photo side by side: two sheets, no choice.
    scene_detection s = scene(fond_scene::sombre, 35, 5, 4);
    s.vue.larg = 800;
    const raster moitie = photo_scene(s).rendre();
    raster double_;
    double_.redimensionner(1600, 1200);
    for (std::int32_t y = 0; y < 1200; ++y)
        for (int k = 0; k < 2; ++k) std::memcpy(double_.ligne(y) + k * 800 * 4, moitie.ligne(y), 800 * 4);
    EXPECT_EQ(trouver_cadre(double_).raison, raisons_cadre::ambigu);
}

TEST(Fils, LesMemesCoinsAvecUnOuDeuxFils) {
    for (const scene_detection& s : test::jeu_de_scenes(5, 6)) {
        const raster r = photo_scene(s).rendre();
        reglages_detection un, deux;
        un.fils = 1;
        deux.fils = 2;
        const cadre_trouve a = trouver_cadre(r, un), b = trouver_cadre(r, deux);
        EXPECT_EQ(a.trouve, b.trouve);
        EXPECT_EQ(a.raison, b.raison);
        EXPECT_EQ(en_tableau(a.coins), en_tableau(b.coins));
        EXPECT_EQ(a.suivants.size(), b.suivants.size());
    }
}

// Fed with the rows as a decoder gives them, in steps of any size (one row,
// a number no multiple of the working copy's factor, irregular ones), the
// search gives exactly the frame, confidence, runners-up and reason of the
// whole picture's, found or refused.
TEST(RechercheEnLignes, LeMemeResultatQueLaPhotoEntiere) {
    std::vector<scene_detection> scenes = test::jeu_de_scenes(4, 6);
    scenes.push_back(vide(sans_feuille::paysage, 3));
    for (const scene_detection& s : scenes) {
        const raster r = photo_scene(s).rendre();
        const cadre_trouve entier = trouver_cadre(r);
        for (const std::int32_t pas : {1, 37, 0}) {
            recherche_cadre recherche(r.largeur(), r.hauteur());
            std::int32_t n = 0, essai = 0;
            while (n < r.hauteur()) {
                n = std::min(r.hauteur(), n + (pas ? pas : 1 + (essai++ * 53) % 211));
                recherche.lignes_pretes(r, n);
            }
            const cadre_trouve c = recherche.resultat(r);
            SCOPED_TRACE(pas);
            EXPECT_EQ(c.trouve, entier.trouve);
            EXPECT_EQ(c.raison, entier.raison);
            EXPECT_EQ(en_tableau(c.coins), en_tableau(entier.coins));
            EXPECT_EQ(c.confiance, entier.confiance);
            ASSERT_EQ(c.suivants.size(), entier.suivants.size());
            for (std::size_t i = 0; i < c.suivants.size(); ++i)
                EXPECT_EQ(en_tableau(c.suivants[i]), en_tableau(entier.suivants[i]));
        }
    }
    // Stopped before the end (a decoder that failed), and too small to search.
    {
        const raster r = photo_scene(scenes.front()).rendre();
        recherche_cadre abandonnee(r.largeur(), r.hauteur());
        abandonnee.lignes_pretes(r, r.hauteur() / 2);
    }
    raster minuscule;
    minuscule.redimensionner(20, 20);
    recherche_cadre petite(20, 20);
    petite.lignes_pretes(minuscule, 20);
    EXPECT_EQ(petite.resultat(minuscule).raison, raisons_cadre::aucun_bord);
    // Announced at one size, given another: searched whole, never read
    // beyond the picture.
    {
        const raster r = photo_scene(scenes.front()).rendre();
        recherche_cadre autre(r.largeur() + 64, r.hauteur() + 64);
        autre.lignes_pretes(r, r.hauteur() + 64);
        const cadre_trouve c = autre.resultat(r);
        EXPECT_EQ(en_tableau(c.coins), en_tableau(trouver_cadre(r).coins));
    }
}

// The other sources of straight lines, kept to compare against ours, feed
// the same candidates and full-size fit: each finds a plain sheet.
TEST(SourcesDeLignes, ChacuneTrouveUneFeuilleNette) {
    const scene_detection s = scene(fond_scene::moyen, 35, 20, 8);
    const photo_scene p(s);
    const raster r = p.rendre();
    for (const source_lignes source : {source_lignes::hough_oriente, source_lignes::hough_opencv,
                                       source_lignes::hough_p_opencv, source_lignes::lsd_opencv}) {
        reglages_detection reglages;
        reglages.lignes = source;
        const cadre_trouve c = trouver_cadre(r, reglages);
        ASSERT_TRUE(c.trouve) << static_cast<int>(source) << " : " << c.raison;
        EXPECT_LE(test::pire_ecart(p.coins(), en_tableau(c.coins)), 0.002 * std::hypot(s.vue.larg, s.vue.haut))
            << static_cast<int>(source);
    }
}

TEST(CoinsEntiers, ArrondisAuPixelLePlusProche) {
    const quadrilatere q = {point_reel{1.5, 2.49}, point_reel{10.51, -0.5}, point_reel{9.2, 7.7}, point_reel{-1.5, 6.5}};
    EXPECT_EQ(coins_entiers(q), (std::array<std::int32_t, 8>{2, 2, 11, -1, 9, 8, -2, 7}));
}

}  // namespace
}  // namespace tavrin
