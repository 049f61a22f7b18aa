// "Trouver le cadre" on the real window: the frame found on a generated
// photo of a sheet becomes the frame in use (logged, Ctrl+Z puts the one
// before back), a photo without a sheet says why without a box and keeps
// its frame, and "à l'ouverture" is remembered and finds each photo's frame
// as it is loaded.

#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>

#include "fenetre_test.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/scenes_detection.h"

namespace tavrin::test {
namespace {

class CadreTrouveTest : public FenetreTest {
protected:
    void SetUp() override {
        // Settings of the test, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        QSettings(QStringLiteral("tavrin"), QStringLiteral("tavrin")).clear();
    }
    void TearDown() override {
        FenetreTest::TearDown();
        QSettings(QStringLiteral("tavrin"), QStringLiteral("tavrin")).clear();
    }

    dossier_temp dossier;

    static scene_detection scene_feuille(std::uint32_t graine) {
        scene_detection s;
        s.vue.inclinaison = 25;
        s.vue.roulis = 8;
        s.vue.remplissage = 0.7;
        s.contenu = contenu_feuille::texte;
        s.graine = graine;
        return s;
    }
    std::string ecrire(const char* nom, const scene_detection& s) {
        return ecrire_jpeg(dossier, nom, photo_scene(s).rendre());
    }
    // The frame in use against the sheet's exact corners, in pixels.
    double ecart(const scene_detection& s) {
        const magasin_cadre& c = etat().cadre;
        std::array<double, 8> t{};
        for (std::size_t k = 0; k < 4; ++k) t[2 * k] = c.xp[k + 1], t[2 * k + 1] = c.yp[k + 1];
        return pire_ecart(photo_scene(s).coins(), t);
    }
    void touche(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(fenetre.get(), k, m);
        QApplication::processEvents();
    }
};

TEST_F(CadreTrouveTest, BoutonEtCaseDansLEspaceLibreSousProportionsReelles) {
    TForm1& f = ouvrir();
    ASSERT_NE(f.TrouverCadre, nullptr);
    ASSERT_NE(f.TrouverOuverture, nullptr);
    EXPECT_EQ(f.TrouverCadre->text(), QString::fromUtf8("Trouver le cadre"));
    EXPECT_EQ(f.TrouverOuverture->text(), QString::fromUtf8("à l'ouverture"));
    EXPECT_FALSE(f.TrouverOuverture->isChecked());  // off by default
    EXPECT_GT(f.TrouverCadre->geometry().top(), f.Proportions->geometry().bottom());
    EXPECT_LT(f.TrouverCadre->geometry().bottom(), f.Image1->geometry().top());
    for (QWidget* nouveau : std::initializer_list<QWidget*>{f.TrouverCadre, f.TrouverOuverture}) {
        EXPECT_TRUE(nouveau->isVisible());
        EXPECT_LE(nouveau->geometry().right(), f.client()->width() - 1);
        for (QWidget* w : f.client()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != nouveau && w->isVisible() && w != f.Paintbox1 && w != f.Image1 && w != f.Image2) {
                EXPECT_FALSE(w->geometry().intersects(nouveau->geometry())) << w->objectName().toStdString();
            }
        EXPECT_EQ(f.client()->childAt(nouveau->geometry().center()), nouveau);
    }
    EXPECT_FALSE(f.etat_enregistrement()->geometry().intersects(f.TrouverOuverture->geometry()));
}

TEST_F(CadreTrouveTest, CadrePlaceJournaliseEtAnnule) {
    const scene_detection s = scene_feuille(1);
    TForm1& f = ouvrir({ecrire("feuille.jpg", s)});
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const magasin_cadre integre = etat().cadre;
    const double diagonale = std::hypot(s.vue.larg, s.vue.haut);

    cliquer(f.TrouverCadre);
    EXPECT_LE(ecart(s), 0.002 * diagonale + 0.71);
    EXPECT_TRUE(memo().back().startsWith(QString::fromUtf8("cadre trouvé : "))) << memo().back().toStdString();
    EXPECT_TRUE(memo().back().contains(QStringLiteral(" (confiance ")));
    EXPECT_TRUE(boites.vues.empty());

    touche(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(etat().cadre.xp, integre.xp);
    EXPECT_EQ(etat().cadre.yp, integre.yp);
    EXPECT_EQ(etat().cadre.nb_points, 5);

    // Ctrl+T, then "Proportions réelles" straightens that frame.
    touche(Qt::Key_T, Qt::ControlModifier);
    EXPECT_LE(ecart(s), 0.002 * diagonale + 0.71);
    cliquer(f.Proportions);
    EXPECT_TRUE(f.resultat_a_enregistrer());
    EXPECT_TRUE(boites.vues.empty());
}

TEST_F(CadreTrouveTest, RefusMontreSansBoiteEtCadreGarde) {
    scene_detection s;
    s.vide = sans_feuille::facade;
    TForm1& f = ouvrir({ecrire("facade.jpg", s)});
    const magasin_cadre avant = etat().cadre;
    const std::size_t lignes = etat().journal.taille();
    cliquer(f.TrouverCadre);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(f.etat_enregistrement()->isVisible());
    EXPECT_TRUE(f.etat_enregistrement()->toolTip().startsWith(QString::fromUtf8("Cadre introuvable : ")));
    EXPECT_EQ(etat().cadre.xp, avant.xp);
    EXPECT_EQ(etat().cadre.yp, avant.yp);
    EXPECT_EQ(etat().journal.taille(), lignes);
}

TEST_F(CadreTrouveTest, AOuvertureRetenueEtAppliqueeAuChargement) {
    const scene_detection a = scene_feuille(2), b = scene_feuille(3);
    const std::string photo_a = ecrire("a.jpg", a), photo_b = ecrire("b.jpg", b);
    const double diagonale = std::hypot(a.vue.larg, a.vue.haut);
    {
        // Off: loading keeps the frame, as a copy stand wants.
        TForm1& f = ouvrir({photo_a});
        const magasin_cadre integre = etat().cadre;
        charger_par_dialogue(photo_b);
        QApplication::processEvents();
        EXPECT_EQ(etat().cadre.xp, integre.xp);
        f.TrouverOuverture->click();
        EXPECT_TRUE(f.TrouverOuverture->isChecked());
    }
    // Ticked in the run before: each photo loaded gets its frame.
    fenetre.reset();
    TForm1& f = ouvrir({photo_a});
    EXPECT_TRUE(f.TrouverOuverture->isChecked());
    QApplication::processEvents();
    EXPECT_LE(ecart(a), 0.002 * diagonale + 0.71);
    charger_par_dialogue(photo_b);
    QApplication::processEvents();
    EXPECT_LE(ecart(b), 0.002 * diagonale + 0.71);
}

}  // namespace
}  // namespace tavrin::test
