// The tracing surface's canvas on the real window: inverted lines show the
// inverse of the picture beneath and vanish when drawn twice, painted pixels
// show their colour, and only the surface's own pixels are touched.

#include <cstring>

#include "fenetre_test.h"

namespace tavrin::test {
namespace {

class ToileTest : public FenetreTest {
protected:
    // Gives the display copy a pattern of its own, as a preparation would.
    void motif_affichage(std::int32_t largeur, std::int32_t hauteur) {
        raster& r = etat().images.affichage;
        r.redimensionner(largeur, hauteur);
        for (std::int32_t y = 0; y < hauteur; ++y) {
            std::uint8_t* l = r.ligne(y);
            for (std::int32_t x = 0; x < largeur; ++x) {
                const std::uint32_t p = static_cast<std::uint32_t>((x * 7) & 0xFF) |
                                        static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 |
                                        static_cast<std::uint32_t>((x + y) & 0xFF) << 16;
                std::memcpy(l + 4 * x, &p, 4);
            }
        }
        fenetre->Image1->actualiser();
    }
    QRgb a_l_ecran(int x, int y) {
        QApplication::processEvents();
        const QPoint p = fenetre->Paintbox1->mapTo(fenetre->client(), QPoint(x, y));
        return fenetre->client()->grab(QRect(p, QSize(1, 1))).toImage().pixel(0, 0) & 0x00FFFFFFu;
    }
    QRgb dessous(int x, int y) { return fenetre->Image1->image().pixel(x, y) & 0x00FFFFFFu; }
    void montrer() { fenetre->Paintbox1->montrer_modifications(); }
};

TEST_F(ToileTest, LigneInverseeMontreLInverseDeLImageEtDisparaitAuSecondTrace) {
    TForm1& f = ouvrir();
    motif_affichage(300, 200);
    toile& t = f.Paintbox1->toile();
    t.mode(mode_crayon::inverse);
    t.deplacer_vers(10, 20);
    t.ligne_vers(110, 20);
    montrer();
    EXPECT_EQ(a_l_ecran(10, 20), ~dessous(10, 20) & 0x00FFFFFFu);  // start drawn
    EXPECT_EQ(a_l_ecran(60, 20), ~dessous(60, 20) & 0x00FFFFFFu);
    EXPECT_EQ(a_l_ecran(110, 20), dessous(110, 20));  // end left out
    EXPECT_EQ(a_l_ecran(60, 21), dessous(60, 21));
    // The same line back inverts everything but its two ends once more.
    t.ligne_vers(10, 20);
    montrer();
    EXPECT_EQ(a_l_ecran(60, 20), dessous(60, 20));
    EXPECT_EQ(a_l_ecran(110, 20), ~dessous(110, 20) & 0x00FFFFFFu);
}

TEST_F(ToileTest, PixelColoreQuelQueSoitLeModeEtInverseEnsuite) {
    TForm1& f = ouvrir();
    motif_affichage(300, 200);
    toile& t = f.Paintbox1->toile();
    t.mode(mode_crayon::inverse);
    t.pixel(40, 40, couleur_jaune);
    montrer();
    EXPECT_EQ(a_l_ecran(40, 40), 0x00FFFF00u);
    // An inverted line over a painted pixel shows the colour's inverse.
    t.deplacer_vers(40, 40);
    t.ligne_vers(40, 45);
    montrer();
    EXPECT_EQ(a_l_ecran(40, 40), 0x000000FFu);
    // Copy mode paints the pen colour.
    t.mode(mode_crayon::copie);
    t.couleur_crayon(couleur_jaune);
    t.deplacer_vers(0, 100);
    t.ligne_vers(50, 100);
    montrer();
    EXPECT_EQ(a_l_ecran(25, 100), 0x00FFFF00u);
}

// Beyond the display copy the surface inverts the window's background; its
// drawing stays within its own rectangle.
TEST_F(ToileTest, HorsDeLImageEtHorsDeLaSurface) {
    TForm1& f = ouvrir();
    motif_affichage(100, 100);
    const QRgb fond = a_l_ecran(500, 500);
    toile& t = f.Paintbox1->toile();
    t.mode(mode_crayon::inverse);
    t.deplacer_vers(-50, 500);
    t.ligne_vers(2000, 500);
    montrer();
    EXPECT_EQ(a_l_ecran(500, 500), ~fond & 0x00FFFFFFu);
    EXPECT_EQ(f.Paintbox1->calque().etat(1064, 500), calque_trace::etat_pixel::inverse);
    EXPECT_EQ(f.Paintbox1->calque().etat(1065, 500), calque_trace::etat_pixel::intact);
    // Window x 1073 is just right of the surface.
    const QRgb juste_a_droite =
        f.client()->grab(QRect(f.Paintbox1->mapTo(f.client(), QPoint(1065, 500)), QSize(1, 1))).toImage().pixel(0, 0) &
        0x00FFFFFFu;
    EXPECT_EQ(juste_a_droite, fond);
}

TEST_F(ToileTest, EffacerLeCalqueRendLImage) {
    TForm1& f = ouvrir();
    motif_affichage(300, 200);
    toile& t = f.Paintbox1->toile();
    t.mode(mode_crayon::inverse);
    t.deplacer_vers(0, 0);
    t.ligne_vers(200, 150);
    t.pixel(250, 10, couleur_rouge);
    f.Paintbox1->calque().effacer();
    montrer();
    EXPECT_TRUE(f.Paintbox1->calque().vide());
    EXPECT_EQ(a_l_ecran(100, 75), dessous(100, 75));
    EXPECT_EQ(a_l_ecran(250, 10), dessous(250, 10));
}

}  // namespace
}  // namespace tavrin::test
