// Seeing and correcting the frame on the real window: the frame drawn with
// its handles, corners dragged and nudged, undo and Escape, the magnifier,
// a trace left open when straightening, and straightenings that repeat.

#include <cstring>
#include <fstream>
#include <iterator>

#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>

#include "fenetre_test.h"
#include "frame/coins.h"
#include "shell/commandes.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

constexpr QRgb jaune = 0x00FFFF00u;
constexpr QRgb noir = 0x00000000u;

std::vector<std::uint8_t> lire_fichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> octets(const raster& r) {
    return std::vector<std::uint8_t>(r.donnees(), r.donnees() + r.taille_octets());
}

class CorrectionsTest : public FenetreTest {
protected:
    dossier_temp dossier;

    // The window on a picture named at start-up (built-in frame), active so
    // that its shortcuts work.
    TForm1& ouvrir_actif(const std::string& photo) {
        TForm1& f = ouvrir({photo});
        QApplication::setActiveWindow(&f);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }
    std::string photo(const char* nom, std::int32_t largeur, std::int32_t hauteur) {
        return ecrire_jpeg(dossier, nom, motif(largeur, hauteur));
    }

    // Mouse on the tracing surface; each press a second after the last.
    void appuyer(QPoint p) {
        temps.maintenant += 1000;
        QTest::mousePress(fenetre->Paintbox1, Qt::LeftButton, {}, p);
    }
    void bouger(QPoint p, bool bouton = true) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), fenetre->Paintbox1->mapToGlobal(QPointF(p)),
                      bouton ? Qt::LeftButton : Qt::NoButton, bouton ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(fenetre->Paintbox1, &e);
    }
    void relacher(QPoint p) { QTest::mouseRelease(fenetre->Paintbox1, Qt::LeftButton, {}, p); }
    void clic(QPoint p) {
        appuyer(p);
        relacher(p);
    }
    // Press, moves in three steps, release.
    void glisser(QPoint de, QPoint a) {
        appuyer(de);
        for (int i = 1; i <= 3; ++i) bouger(de + (a - de) * i / 3);
        relacher(a);
    }
    // The second press of a double click, 200 ms after the click before.
    void second_appui(QPoint p) {
        temps.maintenant += 200;
        QTest::mousePress(fenetre->Paintbox1, Qt::LeftButton, {}, p);
        QTest::mouseRelease(fenetre->Paintbox1, Qt::LeftButton, {}, p);
    }
    void touche(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(fenetre.get(), k, m);
        QApplication::processEvents();
    }

    // What the window shows at a point of the tracing surface. The surface's
    // whole area is painted at once, as on screen: painting a single pixel
    // alone can clip lines differently.
    QRgb a_l_ecran(int x, int y) {
        QApplication::processEvents();
        const QRect zone(fenetre->Paintbox1->mapTo(fenetre->client(), QPoint(0, 0)), fenetre->Paintbox1->size());
        return fenetre->client()->grab(zone).toImage().pixel(x, y) & 0x00FFFFFFu;
    }
    QRgb dans_l_image(int x, int y) { return fenetre->Image1->image().pixel(x, y) & 0x00FFFFFFu; }
    std::vector<std::string> lignes_depuis(std::size_t debut) {
        const auto& l = etat().journal.lignes;
        return std::vector<std::string>(l.begin() + static_cast<std::ptrdiff_t>(debut), l.end());
    }
    std::vector<QPoint> coins() {
        const magasin_cadre& c = etat().cadre;
        return {QPoint(c.xp[1], c.yp[1]), QPoint(c.xp[2], c.yp[2]), QPoint(c.xp[3], c.yp[3]),
                QPoint(c.xp[4], c.yp[4])};
    }
    std::optional<coins_affichage> cadre_montre() { return fenetre->Paintbox1->cadre_montre(); }
};

const std::vector<QPoint> cadre_integre = {QPoint(246, 138), QPoint(476, 159), QPoint(383, 370), QPoint(4, 316)};

coins_affichage a_l_echelle(const std::vector<QPoint>& c, double e) {
    coins_affichage r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = QPointF(c[i].x() * e, c[i].y() * e);
    return r;
}

// ---- the frame in use is always drawn ---------------------------------------------

TEST_F(CorrectionsTest, CadreIntegreDessineAuDemarrageEtGardeEntreLesChargements) {
    const std::string nom = photo("photo.jpg", 640, 480);
    TForm1& f = ouvrir({nom});
    ASSERT_TRUE(cadre_montre());
    EXPECT_EQ(*cadre_montre(), a_l_echelle(cadre_integre, 1));
    // A handle on P2 = (476, 159): a ring dark outside, yellow inside, and
    // the corner pixel itself left clear.
    EXPECT_EQ(a_l_ecran(476 - 5, 159), noir);
    EXPECT_EQ(a_l_ecran(476 - 4, 159), jaune);
    EXPECT_EQ(a_l_ecran(476 + 3, 159 + 3), jaune);
    EXPECT_EQ(a_l_ecran(476, 159), dans_l_image(476, 159));
    EXPECT_EQ(a_l_ecran(476 + 1, 159 - 1), dans_l_image(476 + 1, 159 - 1));
    // The outline: the side from P3 (383, 370) to P4 (4, 316) crosses
    // column 200 near row 344.
    int jaunes = 0;
    for (int y = 340; y <= 348; ++y) jaunes += a_l_ecran(200, y) == jaune;
    EXPECT_GE(jaunes, 1);
    EXPECT_LE(jaunes, 2);
    // Drawn over the display copy, never into it.
    etat_tavrin seul;
    demarrer(seul, {nom});
    EXPECT_EQ(octets(etat().images.affichage), octets(seul.images.affichage));
    EXPECT_TRUE(f.Paintbox1->calque().vide());

    // The frame is kept for the next picture and drawn at its scale.
    charger_par_dialogue(photo("grande.jpg", 2120, 1000));
    ASSERT_EQ(etat().images.echelle, 0.5);
    ASSERT_TRUE(cadre_montre());
    EXPECT_EQ(*cadre_montre(), a_l_echelle(cadre_integre, 0.5));
    EXPECT_EQ(a_l_ecran(238 - 5, 80), noir);  // P2 at (238, 79.5)

    // Not over a straightened picture; back after "Recharger".
    cliquer(f.Redresser4);
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_FALSE(cadre_montre());
    cliquer(f.Recharger);
    EXPECT_EQ(*cadre_montre(), a_l_echelle(cadre_integre, 0.5));
}

TEST_F(CorrectionsTest, PasDeCadrePendantUnTraceNiSansImage) {
    TForm1& f = ouvrir();
    EXPECT_FALSE(cadre_montre());
    charger_par_dialogue(photo("photo.jpg", 640, 480));
    EXPECT_FALSE(cadre_montre());  // nothing traced yet
    clic({100, 80});
    clic({500, 90});
    clic({480, 400});
    clic({120, 380});
    EXPECT_FALSE(cadre_montre());  // still being traced
    second_appui({120, 380});
    ASSERT_FALSE(etat().cadre.trace_en_cours);
    EXPECT_EQ(*cadre_montre(), a_l_echelle({{100, 80}, {500, 90}, {480, 400}, {120, 380}}, 1));
    (void)f;
}

// ---- dragging and nudging corners -------------------------------------------------

// A press on a corner that moves more than 2 display pixels drags it; one
// that does not is an ordinary click, with the ordinary trace-log lines.
TEST_F(CorrectionsTest, AppuiSurUnCoinGlisseOuTraceSelonLeDeplacement) {
    const std::string nom = photo("photo.jpg", 640, 480);
    struct cas {
        QPoint depart, decalage;
        bool glisse;
    } const table[] = {
        {{476, 159}, {0, 0}, false}, {{476, 159}, {1, 1}, false}, {{476, 159}, {2, 0}, false},
        {{476, 159}, {2, 1}, true},  {{476, 159}, {0, -3}, true}, {{480, 155}, {20, 10}, true},
        {{483, 159}, {20, 10}, false},  // 7 pixels from the corner: a new trace
    };
    for (const cas& k : table) {
        SCOPED_TRACE(testing::Message() << k.depart.x() << "," << k.depart.y() << " +" << k.decalage.x() << ","
                                        << k.decalage.y());
        ouvrir({nom});
        const std::size_t debut = etat().journal.taille();
        const QPoint fin = k.depart + k.decalage;
        appuyer(k.depart);
        bouger(fin);
        relacher(fin);
        const std::string x = std::to_string(fin.x()), y = std::to_string(fin.y());
        if (k.glisse) {
            const QPoint p2 = QPoint(476, 159) + k.decalage;
            EXPECT_EQ(lignes_depuis(debut), std::vector<std::string>{"coin 2 : " + std::to_string(p2.x()) + "," +
                                                                     std::to_string(p2.y())});
            EXPECT_EQ(coins()[1], p2);
            EXPECT_FALSE(etat().cadre.trace_en_cours);
            EXPECT_EQ(fenetre->coin_saisi(), 2);
            ASSERT_TRUE(cadre_montre());
            EXPECT_EQ((*cadre_montre())[1], QPointF(p2));
        } else {
            const std::string d = "xp[1]:=" + std::to_string(k.depart.x()) + "; yp[1]:=" + std::to_string(k.depart.y());
            EXPECT_EQ(lignes_depuis(debut),
                      (std::vector<std::string>{d, "xp[1]:=" + x + "; yp[1]:=" + y, "xp[2]:=" + x + "; yp[2]:=" + y}));
            EXPECT_TRUE(etat().cadre.trace_en_cours);
            EXPECT_EQ(etat().cadre.nb_points, 2);
            EXPECT_FALSE(cadre_montre());
        }
        fenetre.reset();
    }
}

// A corner dragged on a reduced display and nudged with the arrows, then
// "Redresser": the same file as the command-line tool writes with those
// corners.
TEST_F(CorrectionsTest, CoinGlissePousseEtRedresseCommeLOutilEnLigneDeCommande) {
    const std::string nom = photo("photo.jpg", 1280, 960);
    TForm1& f = ouvrir_actif(nom);
    ASSERT_EQ(etat().images.echelle, 0.75);
    const std::size_t debut = etat().journal.taille();
    // P2 = (476, 159) is shown at (357, 119.25); 30 and 15 display pixels
    // are 40 and 20 full-size pixels.
    glisser({357, 119}, {387, 134});
    EXPECT_EQ(coins()[1], QPoint(516, 179));
    touche(Qt::Key_Right);
    touche(Qt::Key_Down, Qt::ShiftModifier);
    touche(Qt::Key_Left, Qt::ShiftModifier);
    touche(Qt::Key_Up);
    EXPECT_EQ(lignes_depuis(debut), (std::vector<std::string>{"coin 2 : 516,179", "coin 2 : 517,179",
                                                             "coin 2 : 517,189", "coin 2 : 507,189",
                                                             "coin 2 : 507,188"}));
    EXPECT_EQ(coins(), (std::vector<QPoint>{{246, 138}, {507, 188}, {383, 370}, {4, 316}}));
    EXPECT_EQ((*cadre_montre())[1], QPointF(507 * 0.75, 188 * 0.75));

    cliquer(f.Redresser4);
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_TRUE(boites.vues.empty());
    const std::string fenetre_jpg = dossier / "fenetre.jpg";
    fichiers.reponses.push_back(QString::fromStdString(fenetre_jpg));
    cliquer(f.Enregistrer_sous);

    const std::string outil_jpg = dossier / "outil.jpg";
    QProcess outil;
    outil.start(QStringLiteral(TAVRIN_BINAIRES "/tavrin-redresser"),
                {QStringLiteral("--coins"), QStringLiteral("246,138,507,188,383,370,4,316"),
                 QString::fromStdString(nom), QString::fromStdString(outil_jpg)});
    ASSERT_TRUE(outil.waitForFinished(120000));
    ASSERT_EQ(outil.exitCode(), 0) << outil.readAllStandardError().toStdString();
    const std::vector<std::uint8_t> a = lire_fichier(fenetre_jpg), b = lire_fichier(outil_jpg);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

// Ctrl+Z takes back the points of a trace, then, once none is left, the
// trace itself; Escape drops a trace; both bring back the frame from before.
// After a trace, Ctrl+Z takes back corner moves one by one.
TEST_F(CorrectionsTest, AnnulerEtEchapRendentLeCadrePrecedent) {
    const std::string nom = photo("photo.jpg", 640, 480);
    TForm1& f = ouvrir_actif(nom);
    const magasin_cadre avant = etat().cadre;
    const magasin_cadre& c = etat().cadre;

    clic({100, 80});
    clic({500, 90});
    clic({480, 400});
    ASSERT_EQ(c.nb_points, 4);
    touche(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.nb_points, 3);
    EXPECT_TRUE(c.trace_en_cours);
    EXPECT_EQ(QPoint(c.x_ancre, c.y_ancre), QPoint(500, 90));
    // The sides left are still drawn, the one taken back is not.
    EXPECT_EQ(a_l_ecran(300, 85), ~dans_l_image(300, 85) & 0x00FFFFFFu);
    EXPECT_EQ(a_l_ecran(490, 245), dans_l_image(490, 245));
    // The next click goes where the point taken back was.
    clic({470, 410});
    EXPECT_EQ(c.nb_points, 4);
    EXPECT_EQ(QPoint(c.xp[3], c.yp[3]), QPoint(470, 410));
    touche(Qt::Key_Z, Qt::ControlModifier);
    touche(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.nb_points, 2);
    touche(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(c.trace_en_cours);
    EXPECT_EQ(c.nb_points, 5);
    EXPECT_EQ(coins(), cadre_integre);
    EXPECT_TRUE(f.Paintbox1->calque().vide());
    ASSERT_TRUE(cadre_montre());

    clic({100, 80});
    clic({500, 90});
    touche(Qt::Key_Escape);
    EXPECT_FALSE(c.trace_en_cours);
    EXPECT_EQ(c.xp, avant.xp);
    EXPECT_EQ(c.yp, avant.yp);
    EXPECT_EQ(c.nb_points, 5);
    EXPECT_TRUE(f.Paintbox1->calque().vide());
    ASSERT_TRUE(cadre_montre());

    // Corner moves, taken back one at a time, each with its line.
    const std::size_t debut = etat().journal.taille();
    glisser({383, 370}, {393, 380});
    touche(Qt::Key_Right);
    touche(Qt::Key_Z, Qt::ControlModifier);
    touche(Qt::Key_Z, Qt::ControlModifier);
    touche(Qt::Key_Z, Qt::ControlModifier);  // nothing left to take back
    EXPECT_EQ(lignes_depuis(debut), (std::vector<std::string>{"coin 3 : 393,380", "coin 3 : 394,380",
                                                             "coin 3 : 393,380", "coin 3 : 383,370"}));
    EXPECT_EQ(coins(), cadre_integre);

    // Escape in the middle of a drag puts the corner back; the release that
    // follows does nothing.
    const std::size_t avant_echap = etat().journal.taille();
    appuyer({246, 138});
    bouger({260, 150});
    EXPECT_EQ(coins()[0], QPoint(260, 150));
    touche(Qt::Key_Escape);
    relacher({260, 150});
    EXPECT_EQ(coins(), cadre_integre);
    EXPECT_FALSE(c.trace_en_cours);
    EXPECT_EQ(etat().journal.taille(), avant_echap);
}

// ---- straightening an open trace --------------------------------------------------

TEST_F(CorrectionsTest, RedresserFermeDAbordUnTraceOuvertDeQuatreCoins) {
    const std::string nom = photo("photo.jpg", 1280, 960);
    TForm1& f = ouvrir({nom});
    const std::vector<QPoint> clics = {{100, 80}, {500, 90}, {480, 400}, {120, 380}};
    // Four corners clicked, no double click.
    for (const QPoint& p : clics) clic(p);
    ASSERT_TRUE(etat().cadre.trace_en_cours);
    cliquer(f.Redresser4);
    ASSERT_TRUE(boites.vues.empty());
    ASSERT_TRUE(etat().cadre.redresse);
    const std::vector<std::uint8_t> ouvert = octets(etat().images.image2());
    const std::vector<QPoint> coins_ouvert = coins();
    // Display pixels at scale 0.75, converted.
    EXPECT_EQ(coins_ouvert, (std::vector<QPoint>{{133, 107}, {667, 120}, {640, 533}, {160, 507}}));

    // The same corners closed by a double click on the fourth.
    cliquer(f.Recharger);
    for (const QPoint& p : clics) clic(p);
    second_appui(clics.back());
    ASSERT_FALSE(etat().cadre.trace_en_cours);
    cliquer(f.Redresser4);
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_EQ(coins(), coins_ouvert);
    EXPECT_TRUE(octets(etat().images.image2()) == ouvert);
    EXPECT_TRUE(boites.vues.empty());
}

TEST_F(CorrectionsTest, MethodesCacheesFermentAussiLeTraceOuvert) {
    const std::string nom = photo("photo.jpg", 640, 480);
    TForm1& f = ouvrir({nom});
    for (QPushButton* b : {f.Redresser, f.redresser2, f.Redresser3}) {
        SCOPED_TRACE(b->objectName().toStdString());
        cliquer(f.Recharger);
        for (const QPoint& p : {QPoint(100, 80), QPoint(500, 90), QPoint(480, 400), QPoint(120, 380)}) clic(p);
        const std::size_t debut = etat().journal.taille();
        b->click();
        QApplication::processEvents();
        EXPECT_TRUE(etat().cadre.redresse);
        // The closing's lines come first: the count, then the outline.
        const std::vector<std::string> lignes = lignes_depuis(debut);
        ASSERT_GE(lignes.size(), 2u);
        EXPECT_EQ(lignes[0], "5");
        EXPECT_EQ(lignes[1], "2:500,90");
    }
    EXPECT_TRUE(boites.erreurs().empty());
}

// ---- straightenings repeat -------------------------------------------------------------

// The left and right sides of this frame are parallel: every run starts the
// crossing of those sides from zero, so each cycle gives the same picture.
TEST_F(CorrectionsTest, RechargerRedresserTroisFoisMemesOctetsCotesParalleles) {
    TForm1& f = ouvrir({TAVRIN_ASSETS "/exemple.jpg"});
    ASSERT_EQ(etat().images.echelle, 1.0);
    for (const QPoint& p : {QPoint(100, 100), QPoint(600, 120), QPoint(580, 500), QPoint(80, 480)}) clic(p);
    second_appui({80, 480});
    ASSERT_EQ(coins(), (std::vector<QPoint>{{100, 100}, {600, 120}, {580, 500}, {80, 480}}));
    std::vector<std::vector<std::uint8_t>> resultats;
    for (int cycle = 0; cycle < 3; ++cycle) {
        cliquer(f.Redresser4);
        ASSERT_TRUE(boites.vues.empty()) << boites.vues[0].texte.toStdString();
        resultats.push_back(octets(etat().images.image2()));
        cliquer(f.Recharger);
    }
    EXPECT_TRUE(resultats[1] == resultats[0]);
    EXPECT_TRUE(resultats[2] == resultats[0]);
    // And the same as a first run in a fresh program.
    etat_tavrin seul;
    demarrer(seul, {TAVRIN_ASSETS "/exemple.jpg"});
    seul.cadre = etat().cadre;
    ASSERT_TRUE(redresser_defaut(seul));
    EXPECT_TRUE(octets(seul.images.image2()) == resultats[0]);
}

// ---- the magnifier ---------------------------------------------------------------------

TEST_F(CorrectionsTest, LoupePendantLeTraceLeGlissementEtLaPousseeJamaisSousLaSouris) {
    const std::string nom = photo("photo.jpg", 1280, 960);
    TForm1& f = ouvrir_actif(nom);
    loupe* l = f.Loupe();
    EXPECT_FALSE(l->isVisible());
    QWidget* vue = f.defilement()->viewport();
    const raster& image = etat().images.image;
    auto pixel_image = [&](QPoint p) {
        std::uint32_t v;
        std::memcpy(&v, image.ligne(p.y()) + 4 * p.x(), 4);
        return v & 0x00FFFFFFu;
    };
    auto verifier = [&](QPoint souris, QPoint pixel) {
        ASSERT_TRUE(l->isVisible());
        EXPECT_EQ(l->pixel_vise(), pixel);
        EXPECT_FALSE(l->geometry().contains(f.Paintbox1->mapTo(vue, souris)));
        EXPECT_TRUE(vue->rect().contains(l->geometry()));
        // At least 2 screen pixels per picture pixel: the aimed pixel fills
        // the middle square.
        EXPECT_GE(loupe::grossissement, 2);
        const QImage v = l->vue();
        const int m = 1 + (loupe::cote_pixels / 2) * loupe::grossissement;
        for (int dy = 0; dy < loupe::grossissement; ++dy)
            for (int dx = 0; dx < loupe::grossissement; ++dx)
                EXPECT_EQ(v.pixel(m + dx, m + dy) & 0x00FFFFFFu, pixel_image(pixel));
    };

    clic({100, 100});
    // Wherever the mouse goes, the magnifier shows the full-size pixel under
    // it and stays clear of it.
    for (const QPoint& p : {QPoint(300, 200), QPoint(5, 5), QPoint(950, 5), QPoint(5, 700), QPoint(950, 700),
                            QPoint(480, 360)}) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        bouger(p, false);
        verifier(p, QPoint(vers_pleine_taille(p.x(), 0.75), vers_pleine_taille(p.y(), 0.75)));
    }
    touche(Qt::Key_Escape);
    EXPECT_FALSE(l->isVisible());

    // Dragging P3 = (383, 370), shown at (287.25, 277.5): the corner's pixel.
    appuyer({287, 277});
    bouger({297, 287});
    verifier({297, 287}, QPoint(396, 383));
    relacher({297, 287});
    EXPECT_FALSE(l->isVisible());
    // Nudging: the corner's pixel again.
    touche(Qt::Key_Left);
    ASSERT_TRUE(l->isVisible());
    EXPECT_EQ(l->pixel_vise(), QPoint(395, 383));
}

}  // namespace
}  // namespace tavrin::test
