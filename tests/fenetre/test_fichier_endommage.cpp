// A picture file the decoder has to mend: it loads and shows as it can, and
// the window says so once per load.

#include <vector>

#include "fenetre_test.h"
#include "raster/jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

class FichierEndommageTest : public FenetreTest {
protected:
    dossier_temp dossier;
};

TEST_F(FichierEndommageTest, UnMessageDInformationAChaqueChargement) {
    const auto entier = encoder_jpeg(motif(640, 480));
    const std::string bonne = dossier.ecrire("bonne.jpg", entier);
    const std::string coupee =
        dossier.ecrire("coupee.jpg", std::vector<std::uint8_t>(entier.begin(), entier.begin() + static_cast<std::ptrdiff_t>(entier.size() / 2)));
    const QString attendu = QString::fromUtf8(message_fichier_endommage);

    // At start-up, before the window shows.
    TForm1& f = ouvrir({coupee});
    ASSERT_EQ(boites.vues.size(), 1u);
    EXPECT_FALSE(boites.vues[0].erreur);
    EXPECT_EQ(boites.vues[0].texte, attendu);
    EXPECT_EQ(etat().images.larg_img, 640);
    EXPECT_EQ(etat().cadre.nb_points, 5);  // the built-in frame, as for any file

    // "Recharger" and "Charger image jpg": once each.
    cliquer(f.Recharger);
    ASSERT_EQ(boites.vues.size(), 2u);
    EXPECT_EQ(boites.vues[1].texte, attendu);
    charger_par_dialogue(bonne);
    EXPECT_EQ(boites.vues.size(), 2u);
    charger_par_dialogue(coupee);
    ASSERT_EQ(boites.vues.size(), 3u);
    EXPECT_FALSE(boites.vues[2].erreur);
    EXPECT_EQ(boites.vues[2].texte, attendu);
    EXPECT_TRUE(etat().images.prete());

    // Straightening says nothing more.
    cliquer(f.Redresser4);
    EXPECT_EQ(boites.vues.size(), 3u);
}

}  // namespace
}  // namespace tavrin::test
