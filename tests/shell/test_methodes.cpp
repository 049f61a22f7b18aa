/*
 * Runs the straightening methods of the method table on small in-memory pictures and checks the
 * rasters, log lines, flags and passes they leave. A case builds an etat_tavrin, installs a
 * picture and then a frame, calls a method through its table entry, and compares bytes in image,
 * travail1, travail2 and Image2. Crops work from what the straightening left in that same state:
 * the centre in geo and the corners in cadre. Several tests loop over methodes_redressement(), so
 * a method added to the table is put through them without further changes here. The last test
 * replaces the pass driver with a recorder, to check the plans apart from the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "frame/cadre.h"
#include "shell/commandes.h"
#include "shell/methodes.h"
#include "support/fabrique_jpeg.h"
#include "support/formes.h"
#include "support/jeu_memoire.h"

using namespace tavrin;
using test::point_entier;

namespace {

// The lookup result is dereferenced unchecked, so the number must be one from the table:
// methode_numero gives nullptr for -1 or for the table's size.
bool redresser(etat_tavrin& e, int methode) { return methode_numero(methode)->redresser(e, {}); }

// The raster whose copy a method hands to Image2.
const raster& resultat(const etat_tavrin& e, int methode) { return resultat_methode(e, *methode_numero(methode)); }

// The sizes are compared first, so memcmp, whose length comes from a alone, does not run on
// rasters of different dimensions.
bool memes_octets(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0;
}

// Checks the row count and the first and last pointers, not the rows between. For 240 rows the
// last entry must be donnees() + 239 * pas(). The vide() and size tests come first because t[0]
// and t.back() need a table that is not empty.
bool table_decrit(const raster& r, const table_lignes& t) {
    return !r.vide() && t.size() == static_cast<std::size_t>(r.hauteur()) && t[0] == r.donnees() &&
           t.back() == r.donnees() + static_cast<std::ptrdiff_t>(r.hauteur() - 1) * r.pas();
}

// The built-in frame at half size, on a 320 x 240 picture.
const point_entier cadre_moitie[4] = {{123, 69}, {238, 79}, {191, 185}, {2, 158}};

// Crop with the crop command's inputs set directly.
void recadrer_sur(etat_tavrin& e, double xc, double yc, int xp1, int xp2, int yp3, int yp2) {
    // The corners are offsets from the centre. With centre (160, 120), -50..50 and -40..40 the
    // window runs from (110, 80) to (210, 160), that is 100 x 80. Only these four corner values
    // are set; the other corners keep what they held, so a test that straightens afterwards has to
    // install its frame again.
    e.geo.xc = xc;
    e.geo.yc = yc;
    e.cadre.xp[1] = xp1;
    e.cadre.xp[2] = xp2;
    e.cadre.yp[3] = yp3;
    e.cadre.yp[2] = yp2;
    recadrer(e);
}

// Share of dark pixels of a raster.
double part_sombre(const raster& r) {
    long n = 0;
    for (std::int32_t y = 0; y < r.hauteur(); ++y)
        for (std::int32_t x = 0; x < r.largeur(); ++x) n += test::sombre(r, x, y);
    // The product is taken in double, so large dimensions cannot overflow a 32-bit integer. An
    // empty raster gives 0/0, a NaN, which fails the EXPECT_GT checks made on this share.
    return static_cast<double>(n) / (static_cast<double>(r.largeur()) * r.hauteur());
}

}  // namespace

// A closed frame has five points, the fifth repeating the first. With 0 or 4 points each method
// must return false, log one line, and leave frame, geometry and rasters as they were.
TEST(MethodesCachees, RefusSansCadreFerme) {
    for (const methode_redressement& m : methodes_redressement())
        for (int n : {0, 4}) {
            const int methode = m.numero;
            SCOPED_TRACE(std::to_string(methode) + " / " + std::to_string(n));
            etat_tavrin e;
            test::installer_image(e.images, test::motif(20, 10));
            const raster image = e.images.image, travail1 = e.images.travail1, travail2 = e.images.travail2;
            cadre_initial(e.cadre);
            // Must follow cadre_initial, which sets up a frame the methods accept; the point count
            // is then lowered to make it an open one.
            e.cadre.nb_points = n;
            e.cadre.trace_en_cours = true;
            EXPECT_FALSE(redresser(e, methode));
            EXPECT_EQ(e.journal.taille(), 1u);
            EXPECT_FALSE(e.cadre.redresse);
            EXPECT_TRUE(e.cadre.trace_en_cours);
            // 246 is the x of the built-in frame's first corner, (246, 138), so the refusal has
            // not moved the corners.
            EXPECT_EQ(e.cadre.xp[1], 246);
            EXPECT_FALSE(e.images.image2_separee);
            EXPECT_TRUE(memes_octets(e.images.image, image));
            EXPECT_TRUE(memes_octets(e.images.travail1, travail1));
            EXPECT_TRUE(memes_octets(e.images.travail2, travail2));
            EXPECT_EQ(e.geo.xc, 0.0);
        }
}

TEST(MethodesCachees, RedressementApresRecadrageOuRetour) {
    // Whatever crop and revert left in travail1 and the display copy, a
    // straightening reads and writes W x H rasters through tables that
    // describe them, and shows its whole result.
    struct scenario {
        const char* nom;
        std::function<void(etat_tavrin&)> avant;
    };
    const scenario scenarios[] = {
        {"recadrage juste apres le chargement", [](etat_tavrin& e) { recadrer_sur(e, 160, 120, -50, 50, -40, 40); }},
        {"recadrage d'un resultat",
         [](etat_tavrin& e) {
             // A failed ASSERT returns from this lambda only. The failure is recorded, but the
             // loop below still goes on to straighten.
             ASSERT_TRUE(redresser_defaut(e));
             recadrer_sur(e, 160, 120, -50, 50, -40, 40);
         }},
        {"deux recadrages",
         [](etat_tavrin& e) {
             recadrer_sur(e, 160, 120, -50, 50, -40, 40);
             // (50, 40) is the middle of the 100 x 80 picture left by the first crop.
             recadrer_sur(e, 50, 40, -10, 10, -10, 10);
         }},
        {"recadrage plus grand que l'image puis un autre",
         [](etat_tavrin& e) {
             recadrer_sur(e, 160, 120, -400, 400, -300, 300);
             // The first crop asks for 800 x 600 from a 320 x 240 picture; (400, 300) is the
             // middle of that larger result.
             recadrer_sur(e, 400, 300, -5, 5, -5, 5);
         }},
        {"recadrage puis retour", [](etat_tavrin& e) {
             // The vertical offsets are given in the opposite order here, so yp[2] - yp[3] is -80
             // instead of 80 when the crop runs, before the revert.
             recadrer_sur(e, 160, 120, -50, 50, 40, -40);
             revenir(e);
         }},
        {"deux recadrages puis un retour", [](etat_tavrin& e) {
             recadrer_sur(e, 160, 120, -50, 50, -40, 40);
             recadrer_sur(e, 50, 40, -10, 10, -10, 10);
             revenir(e);
         }},
    };
    for (const methode_redressement& m : methodes_redressement())
        for (const scenario& s : scenarios) {
            const int methode = m.numero;
            SCOPED_TRACE(std::to_string(methode) + " apres " + s.nom);
            etat_tavrin e;
            test::installer_image(e.images, test::quadrilatere(320, 240, cadre_moitie));
            test::installer_cadre(e.cadre, cadre_moitie);
            s.avant(e);
            // The scenario has overwritten corners through recadrer_sur, and possibly through a
            // straightening too. Without this second installation the method would work on the
            // crop's offsets instead of the quadrilateral drawn in the picture.
            test::installer_cadre(e.cadre, cadre_moitie);
            ASSERT_TRUE(redresser(e, methode));
            const jeu_images& j = e.images;
            // The pairs hold pointers, so the checks look at the state's own rasters and tables,
            // whose row pointers would not match the storage of a copy.
            for (const auto& [r, t] : {std::pair{&j.image, &j.lignes_img}, std::pair{&j.travail1, &j.lignes_t1},
                                       std::pair{&j.travail2, &j.lignes_t2}}) {
                EXPECT_EQ(r->largeur(), 320);
                EXPECT_EQ(r->hauteur(), 240);
                EXPECT_TRUE(table_decrit(*r, *t));
            }
            EXPECT_EQ(j.affichage.largeur(), 320);
            EXPECT_EQ(j.affichage.hauteur(), 240);
            EXPECT_TRUE(memes_octets(j.image2(), resultat(e, methode)));
            EXPECT_TRUE(memes_octets(j.affichage, resultat(e, methode)));
        }
}

TEST(MethodesCachees, RecadrerApresLaMethode1) {
    // The corners method 1 leaves, (-143,105) (144,105) (143,-105)
    // (-143,-105), around the frame's centre (294.13, 219.50).
    etat_tavrin e;
    test::installer_image(e.images, test::motif(640, 480));
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_methode1(e));
    // Held by value, since the crop replaces Image2 and the checks below still need the uncropped
    // result.
    const raster resultat = e.images.image2();
    recadrer(e);
    // The size is 144 + 143 = 287 by 105 + 105 = 210. The edges are 294.13 - 143 = 151.13 and
    // 294.13 + 144 = 438.13 across, 219.50 - 105 = 114.5 and 219.50 + 105 = 324.5 down, logged as
    // 151, 438, 114 and 324.
    EXPECT_EQ(std::vector<std::string>(e.journal.lignes.end() - 2, e.journal.lignes.end()),
              (std::vector<std::string>{"287 210", "151 114 438 324"}));
    EXPECT_EQ(e.images.image2().largeur(), 287);
    EXPECT_EQ(e.images.image2().hauteur(), 210);
    EXPECT_EQ(test::lire_rgb(e.images.image2(), 0, 0), test::lire_rgb(resultat, 151, 114));
    EXPECT_TRUE(memes_octets(e.images.travail1, resultat));
    EXPECT_TRUE(e.cadre.redresse);  // the flags are not touched
}

TEST(MethodesCachees, RecadrerSurLeCadreRedresse) {
    // Each method, then the crop to its straightened frame: what remains is
    // the dark sheet, hardly any margin. After the default method the frame
    // spans 196 x 384 / 1.02 pixels; after method 3 its last rotation is
    // taken into account, which the crop command does not know of.
    const point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    for (const methode_redressement& m : methodes_redressement()) {
        const int methode = m.numero;
        SCOPED_TRACE(methode);
        etat_tavrin e;
        test::installer_image(e.images, test::quadrilatere(800, 600, q));
        test::installer_cadre(e.cadre, q);
        ASSERT_TRUE(redresser(e, methode));
        recadrer_resultat(e, methode);
        const raster& coupe = e.images.image2();
        // The minimum sizes go with the dark share: a sliver cut from inside the sheet would be
        // fully dark and pass that check alone.
        EXPECT_GT(coupe.largeur(), 300);
        EXPECT_GT(coupe.hauteur(), 250);
        EXPECT_GT(part_sombre(coupe), 0.97) << coupe.largeur() << " x " << coupe.hauteur();
    }

    etat_tavrin e;
    test::installer_image(e.images, test::quadrilatere(640, 480, {{246, 138}, {476, 159}, {383, 370}, {4, 316}}));
    cadre_initial(e.cadre);
    ASSERT_TRUE(redresser_defaut(e));
    recadrer_resultat(e, 0);
    EXPECT_NEAR(e.images.image2().largeur(), 196, 1);
    // 384 / 1.02 is about 376.47, so with a tolerance of 1 only heights of 376 and 377 pass.
    EXPECT_NEAR(e.images.image2().hauteur(), 384 / 1.02, 1);
    EXPECT_GT(part_sombre(e.images.image2()), 0.97);
}

TEST(TableDesMethodes, NumerosEtListes) {
    const auto methodes = methodes_redressement();
    ASSERT_FALSE(methodes.empty());
    for (std::size_t k = 0; k < methodes.size(); ++k) {
        EXPECT_EQ(methodes[k].numero, static_cast<int>(k));
        // Comparing addresses shows that the lookup returns the table's own entry, and that a
        // method's number is also its index.
        EXPECT_EQ(methode_numero(methodes[k].numero), &methodes[k]);
    }
    EXPECT_EQ(methode_numero(-1), nullptr);
    EXPECT_EQ(methode_numero(static_cast<int>(methodes.size())), nullptr);
    EXPECT_EQ(methode_numero(0)->bouton, std::string("Redresser4"));
    // rfind with position 0 tests for a prefix only, so the end of the list is left open and the
    // table can grow. The second check needs at least four methods.
    EXPECT_EQ(liste_methodes(", ", " ou ").rfind("0, 1, 2", 0), 0u);
    EXPECT_EQ(liste_methodes("|", "|").rfind("0|1|2|3", 0), 0u);
}

TEST(TableDesMethodes, UneMethodeNEcritQueLesRastersQuElleGarde) {
    // What an entry says it needs kept is what it writes: the rasters it
    // does not name keep their bytes, those it names change.
    const point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    for (const methode_redressement& m : methodes_redressement()) {
        SCOPED_TRACE(m.nom);
        etat_tavrin e;
        test::installer_image(e.images, test::quadrilatere(800, 600, q));
        test::installer_cadre(e.cadre, q);
        const jeu_images avant = e.images;
        ASSERT_TRUE(m.redresser(e, {}));
        const struct {
            unsigned garde;
            const raster& apres;
            const raster& avant;
        } rasters[] = {{garde_image, e.images.image, avant.image},
                       {garde_travail1, e.images.travail1, avant.travail1},
                       {garde_travail2, e.images.travail2, avant.travail2}};
        // The test works both ways: a raster that changes without its bit in m.garde fails, and so
        // does one whose bit is set but whose bytes stay the same.
        for (const auto& r : rasters) EXPECT_EQ(!memes_octets(r.apres, r.avant), (m.garde & r.garde) != 0) << r.garde;
        // The result is shown and saved.
        EXPECT_TRUE(memes_octets(e.images.image2(), resultat_methode(e, m)));
    }
}

TEST(TableDesMethodes, ChaquePlanPasseSesPassesCommeIlLesAnnonce) {
    // The streamed chain plans its rasters from the list of a plan's passes
    // before they run: the steps must hand the driver exactly those passes,
    // in that order, each once, the rasters made ready before the first
    // (method 4's rectangle alone goes to a target of its own size instead
    // of travail1). A driver that lets its rasters go sees the same passes.
    struct enregistreur final : conducteur_passes {
        explicit enregistreur(bool e) : ephemeres(e) {}
        bool ephemeres;
        bool pret = false;
        std::vector<passe_plan> vues;
        std::vector<bool> pret_avant;
        void preparer_rasters() override { pret = true; }
        bool rasters_ephemeres() const override { return ephemeres; }
        // Records the pass without calling p.entiere, so no pass is carried out. Noting pret at
        // each call lets the test tell whether the rasters were prepared before that pass.
        void passe(const passe_plan& p) override {
            vues.push_back(p);
            pret_avant.push_back(pret);
        }
    };
    const point_entier q[4] = {{200, 100}, {620, 160}, {600, 470}, {180, 520}};
    for (const methode_redressement& m : methodes_redressement()) {
        for (const bool ephemeres : {false, true}) {
            for (const bool seul : {false, true}) {
                // The crop-only request is tried just on methods that take proportions.
                if (seul && !m.avec_proportions) continue;
                SCOPED_TRACE(std::string(m.nom) + (ephemeres ? " éphémères" : "") + (seul ? " seul" : ""));
                etat_tavrin e;
                test::installer_image(e.images, test::quadrilatere(800, 600, q));
                test::installer_cadre(e.cadre, q);
                demande_proportions d;
                d.recadrer = seul;
                enregistreur r(ephemeres);
                m.plan->etapes({e.cadre, e.images, e.geo, e.journal, {}, d}, r);
                const auto trajets = m.plan->trajets;
                // An ASSERT, because the loop below indexes r.vues by the plan's own pass count.
                ASSERT_EQ(r.vues.size(), trajets.size());
                EXPECT_EQ(m.nb_passes(), static_cast<int>(trajets.size()));
                for (std::size_t k = 0; k < trajets.size(); ++k) {
                    const passe_plan& p = r.vues[k];
                    EXPECT_EQ(p.rang, static_cast<int>(k));
                    EXPECT_EQ(p.nb_passes, static_cast<int>(trajets.size()));
                    EXPECT_EQ(p.source, trajets[k].source);
                    // With recadrer set, the pass must go to a target of its own instead of the
                    // raster listed in the plan.
                    EXPECT_EQ(p.cible, seul ? raster_plan::propre : trajets[k].cible);
                    EXPECT_TRUE(static_cast<bool>(p.entiere));
                    // Such a target has to come with its own positive size; the other passes write
                    // to the shared rasters, which must have been prepared by then.
                    if (p.cible == raster_plan::propre) {
                        EXPECT_GT(p.larg, 0);
                        EXPECT_GT(p.haut, 0);
                    } else {
                        EXPECT_TRUE(r.pret_avant[k]);
                    }
                }
            }
        }
    }
}
