// Degenerate frames through the straightening commands: each ends with a
// picture or a floating-point message, never with a position that is not a
// number, a read or write outside a raster (the sanitizer build checks), or
// a loop that does not end; and what a failure leaves is what the command
// documents.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "common/erreur.h"
#include "raster/echantillonneur.h"
#include "shell/commandes.h"
#include "straighten/redressement.h"
#include "support/cadres_degeneres.h"
#include "support/fabrique_jpeg.h"
#include "support/jeu_memoire.h"

using namespace tavrin;

namespace {

constexpr std::uint32_t marque = 0x00ABCDEF;  // what travail1 holds before a run

std::uint32_t pixel(const raster& r, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, r.ligne(y) + 4 * x, 4);
    return v;
}

// A straightening command and the check of what it left. The hidden methods
// and the crop join this list with their own checks.
struct methode {
    const char* nom;
    std::function<bool(etat_tavrin&)> lancer;
    // Checks the rasters after the run; message is "" after a success.
    std::function<void(const etat_tavrin&, const std::string& message)> verifier;
    std::string test::cadre_degenere::*attendu;  // the row's expected outcome for this method
};

// The default straightening: every pixel of travail1 is, in row order, the
// sample at its source position when that position lies within the bounds
// of the loop, else the mark; a failure in the loop leaves the pixels from
// the failing one on untouched; a failure before the loop leaves all of them.
void verifier_defaut(const etat_tavrin& e, const std::string& message) {
    const jeu_images& im = e.images;
    const std::int32_t larg = im.larg_img, haut = im.haut_img;
    const bool boucle_commencee = e.journal.lignes.back().rfind("c2=", 0) == 0;
    bool arrete = !boucle_commencee;
    for (std::int32_t i = 0; i < haut; ++i)
        for (std::int32_t j = 0; j < larg; ++j) {
            std::uint32_t attendu = marque;
            if (!arrete) {
                try {
                    const position_source p = source_defaut(e.geo, larg, haut, i, j);
                    ASSERT_TRUE(std::isfinite(p.xs) && std::isfinite(p.ys)) << i << ", " << j;
                    if (p.xs >= 0 && p.xs <= larg - 1 && p.ys >= 0 && p.ys <= haut)
                        attendu = echantillon_bicubique(im, source_image, p.ys, p.xs);
                } catch (const erreur& x) {
                    arrete = true;
                    ASSERT_EQ(x.message(), message) << "the loop stopped at row " << i << ", column " << j;
                }
            }
            ASSERT_EQ(pixel(im.travail1, j, i) & 0xFFFFFF, attendu & 0xFFFFFF) << "row " << i << ", column " << j;
        }
    if (message.empty()) {
        EXPECT_FALSE(arrete);
        EXPECT_TRUE(e.cadre.redresse);
        ASSERT_TRUE(im.image2_separee);
        EXPECT_EQ(std::memcmp(im.image2().donnees(), im.travail1.donnees(), im.travail1.taille_octets()), 0);
    } else {
        EXPECT_TRUE(arrete) << "the run failed, the loop over the same state did not";
        EXPECT_FALSE(e.cadre.redresse);
        EXPECT_FALSE(im.image2_separee);
    }
}

const methode methodes[] = {
    {"defaut", [](etat_tavrin& e) { return redresser_defaut(e); }, verifier_defaut, &test::cadre_degenere::defaut},
};

class CadresDegeneres : public ::testing::TestWithParam<test::cadre_degenere> {};

TEST_P(CadresDegeneres, UneImageOuUnMessageDeVirguleFlottante) {
    const test::cadre_degenere& c = GetParam();
    const raster source = test::motif(test::largeur_cadres, test::hauteur_cadres, 12);
    for (const methode& m : methodes) {
        SCOPED_TRACE(m.nom);
        etat_tavrin e;
        test::installer_image(e.images, source);
        std::memset(e.images.travail1.donnees(), 0, e.images.travail1.taille_octets());
        for (std::int32_t y = 0; y < test::hauteur_cadres; ++y)
            for (std::int32_t x = 0; x < test::largeur_cadres; ++x)
                std::memcpy(e.images.travail1.ligne(y) + 4 * x, &marque, 4);
        for (int k = 0; k < 4; ++k) {
            e.cadre.xp[k + 1] = c.x[k];
            e.cadre.yp[k + 1] = c.y[k];
        }
        e.cadre.xp[5] = c.x[0];
        e.cadre.yp[5] = c.y[0];
        e.cadre.nb_points = 5;

        std::string message;
        try {
            EXPECT_TRUE(m.lancer(e));
        } catch (const erreur& x) {
            message = x.message();
        }
        EXPECT_EQ(message, c.*m.attendu);
        EXPECT_TRUE(message.empty() || test::message_virgule_flottante(message)) << message;
        m.verifier(e, message);
        // The picture as prepared is never written by these methods.
        EXPECT_EQ(std::memcmp(e.images.image.donnees(), source.donnees(), source.taille_octets()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Tableau, CadresDegeneres, ::testing::ValuesIn(test::cadres_degeneres),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param.nom; *p; ++p)
                                 n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return n;
                         });

}  // namespace

namespace {

// The hidden methods, then the crop and revert on what each left, over the
// same degenerate frames: each run ends with a picture or a floating-point
// message (the crop may also refuse a cut too large for memory), in the
// literal and the fast loops alike; the sanitizer build checks that nothing
// is read or written outside a raster.
class CadresDegeneresMethodesCachees : public ::testing::TestWithParam<test::cadre_degenere> {};

TEST_P(CadresDegeneresMethodesCachees, UneImageOuUnMessage) {
    const test::cadre_degenere& c = GetParam();
    const raster source = test::motif(test::largeur_cadres, test::hauteur_cadres, 12);
    using lanceur = bool (*)(etat_tavrin&, const reglages_boucle&);
    const std::pair<const char*, lanceur> methodes_cachees[] = {
        {"methode1", redresser_methode1}, {"methode2", redresser_methode2}, {"methode3", redresser_methode3}};
    for (const auto& [nom, lancer] : methodes_cachees) {
        for (const bool litterale : {true, false}) {
            SCOPED_TRACE(std::string(nom) + (litterale ? " literal" : " fast"));
            etat_tavrin e;
            test::installer_image(e.images, source);
            for (int k = 0; k < 4; ++k) {
                e.cadre.xp[k + 1] = c.x[k];
                e.cadre.yp[k + 1] = c.y[k];
            }
            e.cadre.xp[5] = c.x[0];
            e.cadre.yp[5] = c.y[0];
            e.cadre.nb_points = 5;
            reglages_boucle reglages;
            reglages.litterale = litterale;
            try {
                EXPECT_TRUE(lancer(e, reglages));
            } catch (const erreur& x) {
                EXPECT_TRUE(test::message_virgule_flottante(x.message())) << x.message();
            }
            for (int fois = 0; fois < 2; ++fois) {
                try {
                    recadrer(e);
                } catch (const erreur& x) {
                    EXPECT_EQ(x.message().rfind("Recadrage trop grand", 0), 0u) << x.message();
                }
            }
            revenir(e);
            // A straightening after the crops still works on W x H rasters.
            try {
                redresser_defaut(e);
            } catch (const erreur& x) {
                EXPECT_TRUE(test::message_virgule_flottante(x.message())) << x.message();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tableau, CadresDegeneresMethodesCachees, ::testing::ValuesIn(test::cadres_degeneres),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param.nom; *p; ++p)
                                 n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return n;
                         });

}  // namespace
