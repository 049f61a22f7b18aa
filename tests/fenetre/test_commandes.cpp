// The window's commands end to end: start-up, loading, saving, straightening,
// reloading, and the errors they show.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QLocale>
#include <QScrollArea>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTimer>

#include "common/erreur.h"
#include "shell/commandes.h"
#include "fenetre_test.h"
#include "support/decodage_jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

std::vector<std::uint8_t> lire_fichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool contient_ligne_commencant_par(const std::vector<std::string>& lignes, const std::string& debut) {
    return std::any_of(lignes.begin(), lignes.end(),
                       [&](const std::string& l) { return l.rfind(debut, 0) == 0; });
}

class CommandesTest : public FenetreTest {
protected:
    dossier_temp dossier;

    std::string photo(const char* nom, std::int32_t largeur, std::int32_t hauteur) {
        return ecrire_jpeg(dossier, nom, motif(largeur, hauteur));
    }
    // A large picture quick to make: one colour.
    std::string grande_photo(const char* nom, std::int32_t largeur, std::int32_t hauteur) {
        return ecrire_jpeg(dossier, nom, uni(largeur, hauteur, 0x00336699));
    }
    QScrollBar* barre_h() { return fenetre->defilement()->horizontalScrollBar(); }
    QScrollBar* barre_v() { return fenetre->defilement()->verticalScrollBar(); }
    std::vector<std::uint8_t> pixels_affichage() {
        const raster& r = etat().images.affichage;
        return std::vector<std::uint8_t>(r.donnees(), r.donnees() + r.taille_octets());
    }
};

// ---- start-up -------------------------------------------------------------------------

TEST_F(CommandesTest, SansArgumentLaFenetreSOuvreVideSansMessage) {
    TForm1& f = ouvrir();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().images.larg_img, 0);
    EXPECT_EQ(etat().cadre.nb_points, 0);
    EXPECT_TRUE(etat().nom_fichier.empty());
    EXPECT_FALSE(f.Image2->isVisible());
}

// A start-up failure is shown before the window appears; the window then
// opens empty and works.
TEST_F(CommandesTest, EchecAuDemarrageMontreAvantLaFenetre) {
    const std::string absent = dossier / "absent.jpg";
    const std::string texte = dossier.ecrire("texte.jpg", std::string_view("ceci n'est pas une image\n"));
    const std::string vide = dossier.ecrire("vide.jpg", std::string_view(""));
    struct cas {
        std::string argument;
        QString message;
    } const table[] = {
        {absent, QString::fromStdString("Impossible d'ouvrir le fichier " + absent + ".")},
        {texte, QStringLiteral("Erreur JPEG #52.")},
        {vide, QString::fromUtf8("Division par zéro en virgule flottante.")},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.argument);
        boites.vues.clear();
        TForm1& f = ouvrir({c.argument});
        ASSERT_EQ(boites.vues.size(), 1u);
        EXPECT_TRUE(boites.vues[0].erreur);
        EXPECT_EQ(boites.vues[0].texte, c.message);
        EXPECT_FALSE(boites.vues[0].fenetre_visible);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(etat().nom_fichier, c.argument);
        EXPECT_EQ(etat().cadre.nb_points, 0);  // no built-in frame
        EXPECT_FALSE(f.Image2->isVisible());
        // "Recharger" tries the same file again.
        cliquer(f.Recharger);
        ASSERT_EQ(boites.vues.size(), 2u);
        EXPECT_EQ(boites.vues[1].texte, c.message);
        // And the window works: a picture loads.
        charger_par_dialogue(photo("bonne.jpg", 640, 480));
        EXPECT_EQ(boites.vues.size(), 2u);
        EXPECT_EQ(etat().images.larg_img, 640);
        fenetre.reset();
    }
}

TEST_F(CommandesTest, SeulLePremierArgumentEstOuvertAvecLeCadreInitial) {
    const std::string premier = photo("premier.jpg", 640, 480);
    TForm1& f = ouvrir({premier, dossier / "second-absent.jpg"});
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().nom_fichier, premier);
    EXPECT_EQ(etat().images.larg_img, 640);
    EXPECT_EQ(etat().cadre.nb_points, 5);
    EXPECT_EQ(f.Image1->size(), QSize(640, 480));
    // The built-in frame straightens at once.
    cliquer(f.Redresser4);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(etat().cadre.redresse);
    EXPECT_TRUE(contient_ligne_commencant_par(etat().journal.lignes, "c2="));
    EXPECT_TRUE(contient_ligne_commencant_par(etat().journal.lignes, "centre : "));
    // Memo1 mirrors the trace log line for line.
    QStringList attendu;
    for (const std::string& l : etat().journal.lignes) attendu << QString::fromStdString(l);
    EXPECT_EQ(memo(), attendu);
}

// ---- loading ----------------------------------------------------------------------------

TEST_F(CommandesTest, GrandeImageReduiteImage2MontreeEtBarresDeDefilement) {
    TForm1& f = ouvrir();
    charger_par_dialogue(grande_photo("grande.jpg", 4000, 3000));
    ASSERT_EQ(fichiers.montres.size(), 1u);
    EXPECT_EQ(fichiers.montres[0].nom, QStringLiteral("OpenDialog1"));
    EXPECT_EQ(fichiers.montres[0].filtre, QStringLiteral("Images jpg|*.jpg"));
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().nom_fichier, dossier / "grande.jpg");
    EXPECT_EQ(f.Image1->size(), QSize(960, 720));
    EXPECT_TRUE(f.Image2->isVisible());
    EXPECT_EQ(f.Image2->geometry(), QRect(0, 784, 4000, 3000));
    EXPECT_TRUE(barre_h()->isVisible());
    EXPECT_TRUE(barre_v()->isVisible());
    // The controls show the rasters themselves, not copies.
    EXPECT_EQ(f.Image1->image().constBits(), etat().images.affichage.donnees());
    EXPECT_EQ(f.Image2->image().constBits(), etat().images.image2().donnees());

    // A picture that fits: Image2 hidden, no scroll bar.
    charger_par_dialogue(photo("petite.jpg", 1000, 500));
    EXPECT_EQ(f.Image1->size(), QSize(1000, 500));
    EXPECT_FALSE(f.Image2->isVisible());
    EXPECT_FALSE(barre_h()->isVisible());
    EXPECT_FALSE(barre_v()->isVisible());
}

// The display scale uses the window's outer width: 1084 as stored, and the
// new width once the user has resized the window.
TEST_F(CommandesTest, EchelleSuitLaLargeurDeLaFenetre) {
    TForm1& f = ouvrir();
    const std::string large = photo("large.jpg", 2120, 100);
    charger_par_dialogue(large);
    EXPECT_EQ(etat().images.larg_aff, 1060);
    EXPECT_EQ(etat().images.haut_aff, 50);
    // The user widens the window to an outer width of 1200, whatever its
    // decorations.
    f.resize(f.width() + 1200 - f.frameGeometry().width(), f.height());
    QApplication::processEvents();
    EXPECT_EQ(f.frameGeometry().width(), 1200);
    EXPECT_EQ(f.largeur_exterieure(), 1200);
    charger_par_dialogue(large);
    EXPECT_EQ(etat().images.larg_aff, 1176);  // 2120 × 1176 / 2120
}

TEST_F(CommandesTest, DialoguesAnnulesNeChangentRien) {
    TForm1& f = ouvrir();
    // Nothing loaded yet: no message.
    fichiers.annuler();
    cliquer(f.Charger);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().images.larg_img, 0);

    const std::string nom = photo("photo.jpg", 640, 480);
    charger_par_dialogue(nom);
    const std::uint8_t* avant = etat().images.affichage.donnees();
    fichiers.annuler();
    cliquer(f.Charger);
    fichiers.annuler();
    cliquer(f.Enregistrer_sous);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().nom_fichier, nom);
    EXPECT_EQ(etat().images.affichage.donnees(), avant);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()),
                            std::filesystem::directory_iterator()),
              1);  // nothing written beside the picture
}

// ---- saving -----------------------------------------------------------------------------

TEST_F(CommandesTest, EnregistrementsEcriventLImageEnVraieGrandeur) {
    TForm1& f = ouvrir();
    charger_par_dialogue(grande_photo("grande.jpg", 4000, 3000));
    {
        dans_dossier ici(QString::fromStdString(dossier.chemin().string()));
        cliquer(f.Enregistrer);
    }
    const jpeg_relu rapide = relire_jpeg(lire_fichier(dossier / "image-modifiee.jpg"));
    EXPECT_EQ(rapide.largeur, 4000);
    EXPECT_EQ(rapide.hauteur, 3000);

    // "Enregistrer sous ..." with a name typed without extension, then over
    // an existing file once Qt's question is answered "Oui".
    dossier.ecrire("existant.jpg", std::string_view("ancien contenu"));
    fichiers.reponses.push_back(QString::fromStdString(dossier / "sortie"));
    cliquer(f.Enregistrer_sous);
    EXPECT_TRUE(boites.questions.empty());
    fichiers.reponses.push_back(QString::fromStdString(dossier / "existant.jpg"));
    boites.reponses.push_back(reponse::oui);
    cliquer(f.Enregistrer_sous);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(boites.questions, std::vector<QString>{question_remplacer(QStringLiteral("existant.jpg"))});
    ASSERT_EQ(fichiers.montres.size(), 3u);
    EXPECT_EQ(fichiers.montres[1].nom, QStringLiteral("SaveDialog1"));
    EXPECT_EQ(fichiers.montres[1].filtre, QStringLiteral("Image jpg|*.jpg"));
    EXPECT_EQ(fichiers.montres[1].extension_defaut, QStringLiteral("jpg"));
    for (const char* nom : {"sortie.jpg", "existant.jpg"}) {
        SCOPED_TRACE(nom);
        const jpeg_relu j = relire_jpeg(lire_fichier(dossier / nom));
        EXPECT_EQ(j.largeur, 4000);
        EXPECT_EQ(j.hauteur, 3000);
    }
    EXPECT_FALSE(std::filesystem::exists(dossier / "sortie"));
    // Saving does not change the file that "Recharger" reads.
    EXPECT_EQ(etat().nom_fichier, dossier / "grande.jpg");
}

// ---- straightening and reloading ------------------------------------------------------

TEST_F(CommandesTest, RedresserSansCadreRefuseDansUneBoiteSimple) {
    TForm1& f = ouvrir();
    charger_par_dialogue(photo("photo.jpg", 640, 480));
    const std::size_t lignes = etat().journal.taille();
    cliquer(f.Redresser4);
    ASSERT_EQ(boites.vues.size(), 1u);
    EXPECT_FALSE(boites.vues[0].erreur);
    EXPECT_EQ(boites.vues[0].texte, QString::fromUtf8("Il faut tracer le cadre à redresser."));
    EXPECT_EQ(etat().journal.taille(), lignes);
    EXPECT_FALSE(etat().cadre.redresse);
}

TEST_F(CommandesTest, ProportionsReellesCommeRedresser) {
    // Without a frame: the same refusal as "Redresser", nothing written.
    {
        TForm1& f = ouvrir();
        charger_par_dialogue(photo("photo.jpg", 640, 480));
        const std::size_t lignes = etat().journal.taille();
        cliquer(f.Proportions);
        ASSERT_EQ(boites.vues.size(), 1u);
        EXPECT_FALSE(boites.vues[0].erreur);
        EXPECT_EQ(boites.vues[0].texte, QString::fromUtf8("Il faut tracer le cadre à redresser."));
        EXPECT_EQ(etat().journal.taille(), lignes);
        EXPECT_FALSE(etat().cadre.redresse);
        fenetre.reset();
        boites.vues.clear();
    }
    // With the built-in frame: the result of method 4 shown, its lines in
    // Memo1, and the picture saved is that result.
    const std::string nom = photo("photo.jpg", 640, 480);
    TForm1& f = ouvrir({nom});
    const std::vector<std::uint8_t> original = pixels_affichage();
    cliquer(f.Proportions);
    EXPECT_TRUE(boites.vues.empty());
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_TRUE(contient_ligne_commencant_par(etat().journal.lignes, "rapport="));
    EXPECT_NE(pixels_affichage(), original);
    QStringList attendu;
    for (const std::string& l : etat().journal.lignes) attendu << QString::fromStdString(l);
    EXPECT_EQ(memo(), attendu);
    etat_tavrin seul;
    demarrer(seul, {nom});
    ASSERT_TRUE(redresser_proportions(seul));
    const raster& a = etat().images.image2();
    const raster& b = seul.images.image2();
    ASSERT_EQ(a.taille_octets(), b.taille_octets());
    EXPECT_EQ(std::memcmp(a.donnees(), b.donnees(), a.taille_octets()), 0);
}

TEST_F(CommandesTest, RechargerApresRedressementRemontreLeFichier) {
    TForm1& f = ouvrir({photo("photo.jpg", 640, 480)});
    const std::vector<std::uint8_t> original = pixels_affichage();
    const magasin_cadre cadre = etat().cadre;
    cliquer(f.Redresser4);
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_NE(pixels_affichage(), original);
    // The picture shown is the result: Image1 shows the redrawn display copy.
    const QImage montree = f.Image1->image();
    EXPECT_EQ(montree.constBits(), etat().images.affichage.donnees());

    cliquer(f.Recharger);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_FALSE(etat().cadre.redresse);
    EXPECT_EQ(pixels_affichage(), original);
    // The frame store is left as it was.
    EXPECT_EQ(etat().cadre.nb_points, cadre.nb_points);
    EXPECT_EQ(etat().cadre.xp, cadre.xp);
    EXPECT_EQ(etat().cadre.yp, cadre.yp);
    // And "Redresser" works again with it.
    cliquer(f.Redresser4);
    EXPECT_TRUE(etat().cadre.redresse);
}

TEST_F(CommandesTest, RedressementMontreSaProgressionFenetreTenueAJour) {
    // The built-in frame on a 640 x 480 picture, the dialog without delay:
    // while the straightening runs, the window handles its pending events
    // (a timer fires) with the progress dialog on screen, its bar rising;
    // the dialog is gone afterwards, and the result is the one without it.
    const std::string nom = photo("photo.jpg", 640, 480);
    TForm1& f = ouvrir({nom});
    f.delai_progression(0);
    std::vector<int> valeurs;
    QTimer minuterie;
    QObject::connect(&minuterie, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) {
                EXPECT_EQ(d->labelText(), QString::fromUtf8("Redressement en cours…"));
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Tavrin"));
                valeurs.push_back(d->value());
            }
    });
    minuterie.start(0);
    cliquer(f.Redresser4);
    minuterie.stop();
    ASSERT_TRUE(etat().cadre.redresse);
    EXPECT_TRUE(boites.vues.empty());
    ASSERT_FALSE(valeurs.empty());
    EXPECT_TRUE(std::is_sorted(valeurs.begin(), valeurs.end()));
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QProgressDialog*>(w), nullptr);

    etat_tavrin seul;
    demarrer(seul, {nom});
    reglages_boucle r;
    r.litterale = true;
    ASSERT_TRUE(redresser_defaut(seul, r));
    const raster& a = etat().images.travail1;
    const raster& b = seul.images.travail1;
    ASSERT_EQ(a.taille_octets(), b.taille_octets());
    EXPECT_EQ(std::memcmp(a.donnees(), b.donnees(), a.taille_octets()), 0);
}

// ---- errors -----------------------------------------------------------------------------

TEST_F(CommandesTest, ErreursAbandonnentLaCommandeEtLaFenetreResteUtilisable) {
    TForm1& f = ouvrir();
    const std::string bonne = photo("photo.jpg", 640, 480);
    charger_par_dialogue(bonne);
    const std::uint8_t* avant = etat().images.affichage.donnees();

    // A file that is not a JPEG: the picture stays as it was.
    charger_par_dialogue(dossier.ecrire("texte.jpg", std::string_view("pas une image")));
    // A save into a directory that does not exist.
    const std::string impossible = dossier / "pas-de-dossier/sortie.jpg";
    fichiers.reponses.push_back(QString::fromStdString(impossible));
    cliquer(f.Enregistrer_sous);
    // Recharger with no file loaded yet on a fresh start is covered by the
    // start-up tests; here the file loaded last is still known.
    ASSERT_EQ(boites.erreurs().size(), 2u);
    EXPECT_EQ(boites.erreurs()[0], QStringLiteral("Erreur JPEG #52."));
    EXPECT_EQ(boites.erreurs()[1], QString::fromUtf8(("Impossible de créer le fichier " + impossible + " : dossier inexistant.").c_str()));
    EXPECT_EQ(etat().nom_fichier, bonne);
    EXPECT_EQ(etat().images.affichage.donnees(), avant);
    EXPECT_EQ(f.Image1->size(), QSize(640, 480));

    // The window still works.
    cliquer(f.Aide);
    EXPECT_EQ(boites.informations().size(), 1u);
    cliquer(f.Recharger);
    EXPECT_EQ(boites.erreurs().size(), 2u);
    EXPECT_EQ(etat().images.larg_img, 640);
}

TEST_F(CommandesTest, RechargerSansFichierMontreLeMessageSansPoint) {
    TForm1& f = ouvrir();
    cliquer(f.Recharger);
    ASSERT_EQ(boites.erreurs().size(), 1u);
    EXPECT_EQ(boites.erreurs()[0], QStringLiteral("Impossible d'ouvrir le fichier "));
}

}  // namespace
}  // namespace tavrin::test

namespace tavrin::test {
namespace {

// The trace log writes reals with the decimal separator of the user's
// locale. The build also runs this test under a French locale, where the
// separator is a comma.
TEST_F(CommandesTest, JournalAvecLeSeparateurDecimalDuSysteme) {
    const QString point = QLocale::system().decimalPoint();
    if (qgetenv("LC_ALL").startsWith("fr")) {
        EXPECT_EQ(point, QStringLiteral(","));
    }
    TForm1& f = ouvrir({photo("photo.jpg", 640, 480)});
    EXPECT_EQ(QString(QChar::fromLatin1(etat().journal.separateur)), point);
    cliquer(f.Redresser4);
    const auto& lignes = etat().journal.lignes;
    const auto c2 = std::find_if(lignes.begin(), lignes.end(),
                                 [](const std::string& l) { return l.rfind("c2=", 0) == 0; });
    ASSERT_NE(c2, lignes.end());
    // c2 is not a whole number for the built-in frame on this picture.
    EXPECT_NE(c2->find(point.toStdString()), std::string::npos) << *c2;
    EXPECT_EQ(memo().filter(QStringLiteral("c2=")).value(0), QString::fromStdString(*c2));
}

}  // namespace
}  // namespace tavrin::test
