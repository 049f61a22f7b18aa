// Tracing the frame with the mouse on the real window: what the trace log
// records, what the tracing surface shows, and the closing.

#include <QMouseEvent>

#include "fenetre_test.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

class TraceTest : public FenetreTest {
protected:
    dossier_temp dossier;

    // Opens the window on a 640 × 480 picture loaded through the dialog (no
    // built-in frame).
    TForm1& ouvrir_sur_photo() {
        TForm1& f = ouvrir();
        charger_par_dialogue(ecrire_jpeg(dossier, "photo.jpg", motif(640, 480)));
        EXPECT_EQ(etat().images.echelle, 1.0);
        return f;
    }

    // A click on the tracing surface, a second after the previous one.
    void clic(int x, int y) {
        temps.maintenant += 1000;
        QTest::mousePress(fenetre->Paintbox1, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(fenetre->Paintbox1, Qt::LeftButton, {}, QPoint(x, y));
    }
    // The second press of a double click, 200 ms after the first.
    void double_clic(int x, int y) {
        clic(x, y);
        temps.maintenant += 200;
        QTest::mouseDClick(fenetre->Paintbox1, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(fenetre->Paintbox1, Qt::LeftButton, {}, QPoint(x, y));
    }
    // A move with no button held (the surface follows the mouse).
    void survol(int x, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), fenetre->Paintbox1->mapToGlobal(QPointF(x, y)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(fenetre->Paintbox1, &e);
    }
    // The colour the window shows at a point of the tracing surface.
    QRgb a_l_ecran(int x, int y) {
        const QPoint p = fenetre->Paintbox1->mapTo(fenetre->client(), QPoint(x, y));
        return fenetre->client()->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0) & 0x00FFFFFFu;
    }
    QRgb dans_l_image(int x, int y) { return fenetre->Image1->image().pixel(x, y) & 0x00FFFFFFu; }
    std::vector<std::string> lignes_depuis(std::size_t debut) {
        const auto& l = etat().journal.lignes;
        return std::vector<std::string>(l.begin() + static_cast<std::ptrdiff_t>(debut), l.end());
    }
};

TEST_F(TraceTest, UnClicEnregistreLePixelDeLaCopieSousLaSouris) {
    ouvrir_sur_photo();
    const std::size_t debut = etat().journal.taille();
    clic(100, 50);
    EXPECT_EQ(lignes_depuis(debut),
              (std::vector<std::string>{"xp[1]:=100; yp[1]:=50", "xp[1]:=100; yp[1]:=50", "xp[2]:=100; yp[2]:=50"}));
    EXPECT_EQ(etat().cadre.xp[1], 100);
    EXPECT_EQ(etat().cadre.yp[1], 50);
    EXPECT_EQ(memo().size(), static_cast<qsizetype>(etat().journal.taille()));
    EXPECT_EQ(memo().back(), QStringLiteral("xp[2]:=100; yp[2]:=50"));
}

TEST_F(TraceTest, QuatreCoinsEtDoubleClicFermentLeCadrePuisRedresser) {
    TForm1& f = ouvrir_sur_photo();
    clic(100, 80);
    clic(500, 90);
    clic(480, 400);
    clic(120, 380);
    double_clic(101, 81);
    const magasin_cadre& c = etat().cadre;
    EXPECT_FALSE(c.trace_en_cours);
    EXPECT_EQ(c.nb_points, 6);
    // Scale 1: the corners are the clicked pixels, the first merged with the
    // closing click.
    EXPECT_EQ((std::vector<int>{c.xp[1], c.yp[1], c.xp[2], c.yp[2], c.xp[3], c.yp[3], c.xp[4], c.yp[4]}),
              (std::vector<int>{100, 80, 500, 90, 480, 400, 120, 380}));
    EXPECT_TRUE(std::find(etat().journal.lignes.begin(), etat().journal.lignes.end(), "1 , 3") !=
                etat().journal.lignes.end());
    // The outline is drawn in yellow over the picture, on a side's pixels.
    EXPECT_EQ(a_l_ecran(300, 85), 0x00FFFF00u);
    EXPECT_FALSE(f.Paintbox1->calque().vide());

    const std::size_t debut = etat().journal.taille();
    cliquer(f.Redresser4);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(c.redresse);
    const std::vector<std::string> lignes = lignes_depuis(debut);
    ASSERT_GE(lignes.size(), 6u);
    EXPECT_EQ(lignes[0], "xp[1]:=100; yp[1]:=80; ");
    EXPECT_EQ(lignes[3], "xp[4]:=120; yp[4]:=380; ");
    EXPECT_EQ(lignes[4].rfind("centre : ", 0), 0u);
    EXPECT_EQ(lignes.back().rfind("c2=", 0), 0u);
    // The new picture wipes the lines drawn over it.
    EXPECT_TRUE(f.Paintbox1->calque().vide());
    EXPECT_EQ(a_l_ecran(300, 85), dans_l_image(300, 85));

    // While straightened, clicks neither trace nor log.
    const std::size_t apres = etat().journal.taille();
    clic(200, 200);
    EXPECT_EQ(etat().journal.taille(), apres);
    EXPECT_TRUE(f.Paintbox1->calque().vide());
}

// The rubber band inverts the picture under it; moving back over it
// restores the picture, leaving the mouse's path dotted in yellow.
TEST_F(TraceTest, ElastiqueInverseLImageSousLuiEtSEfface) {
    ouvrir_sur_photo();
    clic(50, 50);
    survol(150, 50);
    EXPECT_EQ(a_l_ecran(100, 50), ~dans_l_image(100, 50) & 0x00FFFFFFu);
    EXPECT_EQ(a_l_ecran(100, 51), dans_l_image(100, 51));
    survol(50, 50);
    EXPECT_EQ(a_l_ecran(100, 50), dans_l_image(100, 50));
    EXPECT_EQ(a_l_ecran(150, 50), 0x00FFFF00u);  // the previous mouse position, marked
}

TEST_F(TraceTest, FermerAvantTouteImageMontreLErreurEtLaFenetreResteUtilisable) {
    TForm1& f = ouvrir();
    clic(100, 80);
    clic(500, 90);
    clic(480, 400);
    clic(120, 380);
    double_clic(101, 81);
    ASSERT_EQ(boites.erreurs().size(), 1u);
    EXPECT_EQ(boites.erreurs()[0], QString::fromUtf8("Division par zéro en virgule flottante."));
    EXPECT_FALSE(etat().cadre.trace_en_cours);
    // The window still works.
    charger_par_dialogue(ecrire_jpeg(dossier, "photo.jpg", motif(640, 480)));
    EXPECT_EQ(f.Image1->size(), QSize(640, 480));
    EXPECT_EQ(boites.erreurs().size(), 1u);
}

}  // namespace
}  // namespace tavrin::test
