// The hidden buttons: methods 1 to 3, crop and revert, started from their
// buttons (hidden, so clicked programmatically).

#include <cmath>
#include <cstring>

#include <QImage>

#include "fenetre_test.h"
#include "support/dossier_temp.h"
#include "shell/methodes.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

class MethodesTest : public FenetreTest {
protected:
    dossier_temp dossier;
    std::string photo;

    void SetUp() override { photo = ecrire_jpeg(dossier, "photo.jpg", motif(640, 480)); }

    // A hidden button cannot be reached with the mouse: its click() emits
    // the same signal.
    void cliquer_cache(QPushButton* bouton) {
        EXPECT_FALSE(bouton->isVisible());
        bouton->click();
        QApplication::processEvents();
    }
    bool memo_contient(const QString& ligne) const { return memo().contains(ligne); }
};

TEST_F(MethodesTest, BoutonsCachesLancentLesMethodes) {
    struct cas {
        QPushButton* TForm1::*bouton;
        const char* ligne;  // one line only this method writes
    };
    const cas table[] = {
        {&TForm1::Redresser, "d:-105.319132229551"},
        {&TForm1::redresser2, "xp[1]:=-139; yp[1]:=103; "},
        {&TForm1::Redresser3, "ydg=-130"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.ligne);
        TForm1& f = ouvrir({photo});
        etat().journal.separateur = '.';
        cliquer_cache(f.*t.bouton);
        EXPECT_TRUE(boites.vues.empty());
        EXPECT_TRUE(etat().cadre.redresse);
        EXPECT_TRUE(memo_contient(QString::fromUtf8(t.ligne)));
        // The result is shown: Image1 shows the display copy drawn from it.
        EXPECT_EQ(f.Image1->image().constBits(), etat().images.affichage.donnees());
        const raster& r = etat().images.image2();
        EXPECT_EQ(std::memcmp(etat().images.affichage.donnees(), r.donnees(), r.taille_octets()), 0);
    }
}

TEST_F(MethodesTest, SansCadreLesMethodesRefusentDansUneBoiteSimple) {
    TForm1& f = ouvrir();
    fichiers.reponses.push_back(QString::fromStdString(photo));
    cliquer(f.Charger);
    const std::size_t lignes = etat().journal.taille();
    for (QPushButton* b : {f.Redresser, f.redresser2, f.Redresser3}) cliquer_cache(b);
    EXPECT_EQ(boites.informations(),
              std::vector<QString>(3, QString::fromUtf8("Il faut tracer le cadre à redresser.")));
    EXPECT_TRUE(boites.erreurs().empty());
    EXPECT_EQ(etat().journal.taille(), lignes);
}

TEST_F(MethodesTest, EchecDeLaMethode3LaisseLaFigureNoireVisible) {
    // This frame's corners after the perspective step give a negative
    // radicand for the aspect factor: the command stops after two passes,
    // the figure of the reference trapezoid drawn on the display copy.
    const std::string gris = ecrire_jpeg(dossier, "gris.jpg", uni(640, 480, 0x808080));
    TForm1& f = ouvrir({gris});
    const int q[4][2] = {{203, 146}, {346, 61}, {383, 279}, {233, 370}};
    for (int k = 0; k < 4; ++k) {
        etat().cadre.xp[k + 1] = q[k][0];
        etat().cadre.yp[k + 1] = q[k][1];
    }
    cliquer_cache(f.Redresser3);
    EXPECT_EQ(boites.erreurs(), std::vector<QString>{QString::fromUtf8("Opération en virgule flottante incorrecte.")});
    EXPECT_FALSE(etat().cadre.redresse);
    // The figure's bottom edge runs along row 252 from its corner C at
    // (319, 252) leftwards (the reference point lies near the top-left).
    const QImage montree = f.Image1->image();
    EXPECT_EQ(montree.constBits(), etat().images.affichage.donnees());
    for (int x = 0; x <= 319; ++x) ASSERT_EQ(montree.pixel(x, 252) & 0xFFFFFF, 0u) << x;
    EXPECT_NE(montree.pixel(320, 252) & 0xFFFFFF, 0u);
    EXPECT_TRUE(memo_contient(QStringLiteral("lg01=") + QString::number(std::lround(etat().geo.lg01))));
}

TEST_F(MethodesTest, RecadrerPuisRevenirDepuisLeursBoutons) {
    TForm1& f = ouvrir({photo});
    cliquer_cache(f.Redresser);
    cliquer_cache(f.Recadrer);
    EXPECT_TRUE(boites.vues.empty());
    const QStringList m = memo();
    ASSERT_GE(m.size(), 2);
    EXPECT_EQ(m[m.size() - 2], QStringLiteral("287 210"));
    EXPECT_EQ(m[m.size() - 1], QStringLiteral("151 114 438 324"));
    EXPECT_EQ(f.Image1->size(), QSize(287, 210));
    EXPECT_EQ(etat().images.image2().largeur(), 287);

    cliquer_cache(f.Revenir);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(f.Image1->size(), QSize(640, 480));
    EXPECT_EQ(etat().images.image2().largeur(), 640);
    EXPECT_EQ(memo().size(), m.size());  // revert writes no line

    // A straightening after the crop and revert works and shows its result.
    cliquer_cache(f.Recadrer);
    cliquer(f.Redresser4);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(f.Image1->size(), QSize(640, 480));
}

TEST_F(MethodesTest, ChaqueMethodeDeLaTableASonBouton) {
    // Each entry names the button that starts it: clicked, it runs that
    // method, whose result Image2 then shows.
    for (const methode_redressement& m : methodes_redressement()) {
        if (!m.bouton) continue;  // the command line's alone
        SCOPED_TRACE(m.bouton);
        TForm1& f = ouvrir({photo});
        QPushButton* b = f.findChild<QPushButton*>(QString::fromUtf8(m.bouton));
        ASSERT_NE(b, nullptr);
        b->click();
        QApplication::processEvents();
        EXPECT_TRUE(boites.vues.empty());
        EXPECT_TRUE(etat().cadre.redresse);
        const raster& r = resultat_methode(etat(), m);
        ASSERT_EQ(etat().images.image2().taille_octets(), r.taille_octets());
        EXPECT_EQ(std::memcmp(etat().images.image2().donnees(), r.donnees(), r.taille_octets()), 0);
    }
}

}  // namespace
}  // namespace tavrin::test
