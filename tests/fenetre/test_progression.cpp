// Loading and saving in the window run on a worker thread with the progress
// dialog: the window keeps being painted, from a still image, and ends with
// the same state and messages as the commands run directly.

#include <cstring>
#include <fstream>
#include <iterator>

#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

#include "shell/boites_qt.h"
#include "shell/commandes.h"
#include "fenetre_test.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

// Binary mode keeps the bytes as stored, since they are compared or cut by count. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> contenu(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The sizes are compared first, so the memcmp over a's byte count stays within b's pixels.
bool memes_pixels(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0;
}

// Watches an operation from inside: while a click is being handled, the timer fires in the
// window's own event loop and records what is on screen. The views are written and read on the GUI
// thread alone, so they need no lock.
class ProgressionTest : public FenetreTest {
protected:
    dossier_temp dossier;
    QTimer minuterie;
    // What the window showed each time the timer fired with the dialog up.
    struct vue {
        QString texte;
        int valeur;
        bool image1_lue;      // Image1 read its picture from the state
        bool instantane_vu;   // the still image covered the pictures
    };
    std::vector<vue> vues;

    void SetUp() override {
        // Only connected here. The lambda uses the window, so the timer must not start before
        // ouvrir has made it.
        QObject::connect(&minuterie, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) {
                    auto* still = fenetre->findChild<QLabel*>(QStringLiteral("instantane"));
                    vues.push_back({d->labelText(), d->value(), !fenetre->Image1->image().isNull(),
                                    still != nullptr && still->isVisible()});
                }
        });
    }

    // The timer starts after ouvrir, so a file loaded at start-up leaves no view and the list
    // holds only what the test then clicks. An interval of 0 fires whenever the event loop has
    // dealt with its pending events, so even a short operation can be caught.
    TForm1& ouvrir_suivi(const std::vector<std::string>& arguments = {}) {
        TForm1& f = ouvrir(arguments);
        f.delai_progression(0);
        minuterie.start(0);
        return f;
    }

    // Every view showed the dialog with text, a rising bar and the still
    // image; no dialog remains.
    void verifier_vues(const char* texte) {
        ASSERT_FALSE(vues.empty());
        // Starting at -1 accepts a first view at 0, and a dialog whose bar has no value yet. Equal
        // neighbours pass too: 0, 40, 40, 90 is fine, 40 then 0 is not.
        int precedente = -1;
        for (const vue& v : vues) {
            EXPECT_EQ(v.texte, QString::fromUtf8(texte));
            EXPECT_GE(v.valeur, precedente);
            precedente = v.valeur;
            EXPECT_FALSE(v.image1_lue);
            EXPECT_TRUE(v.instantane_vu);
        }
        // A dialog merely hidden would still be listed here, so it must have been destroyed. The
        // still image's label, in contrast, stays in the window, hidden.
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QProgressDialog*>(w), nullptr);
        EXPECT_FALSE(fenetre->findChild<QLabel*>(QStringLiteral("instantane"))->isVisible());
    }
};

TEST_F(ProgressionTest, ChargementEtRechargementAvecProgressionMemeEtat) {
    const std::string nom = ecrire_jpeg(dossier, "photo.jpg", motif(1500, 900), {.progressif = true});
    TForm1& f = ouvrir_suivi();
    fichiers.reponses.push_back(QString::fromStdString(nom));
    cliquer(f.Charger);
    verifier_vues("Chargement en cours…");
    EXPECT_TRUE(boites.vues.empty());

    // The reference: the same load run directly on a separate state, given the window's outer
    // width so that the scale and display copy can be compared.
    etat_tavrin seul;
    charger(seul, nom, f.largeur_exterieure());
    EXPECT_EQ(etat().nom_fichier, nom);
    EXPECT_EQ(etat().images.echelle, seul.images.echelle);
    EXPECT_TRUE(memes_pixels(etat().images.image, seul.images.image));
    EXPECT_TRUE(memes_pixels(etat().images.affichage, seul.images.affichage));
    EXPECT_FALSE(f.Image1->image().isNull());
    EXPECT_EQ(f.Image1->size(), QSize(seul.images.larg_aff, seul.images.haut_aff));
    EXPECT_EQ(f.Image2->isVisible(), seul.images.image2_visible);

    // Without this the check below that the reload clears the flag would prove nothing.
    etat().cadre.redresse = true;  // as after a straightening
    // Views left from the first load would break the rising-bar check, as the new bar starts low
    // again.
    vues.clear();
    cliquer(f.Recharger);
    verifier_vues("Chargement en cours…");
    EXPECT_FALSE(etat().cadre.redresse);
    EXPECT_TRUE(memes_pixels(etat().images.image2(), seul.images.image));
    EXPECT_TRUE(boites.vues.empty());
}

TEST_F(ProgressionTest, EnregistrementAvecProgressionMemesOctets) {
    const std::string nom = ecrire_jpeg(dossier, "photo.jpg", motif(800, 600));
    TForm1& f = ouvrir_suivi({nom});
    const std::string sortie = dossier / "sortie.jpg";
    fichiers.reponses.push_back(QString::fromStdString(sortie));
    cliquer(f.Enregistrer_sous);
    verifier_vues("Enregistrement en cours…");
    EXPECT_TRUE(boites.vues.empty());

    // The reference save starts from the same photo and goes to another name, so the two files can
    // be compared byte for byte.
    etat_tavrin seul;
    demarrer(seul, {nom});
    const std::string attendu = dossier / "attendu.jpg";
    enregistrer(seul, attendu);
    EXPECT_EQ(contenu(sortie), contenu(attendu));
    EXPECT_EQ(etat().images.image_jpeg.donnees, seul.images.image_jpeg.donnees);

    // A save that fails on the worker: the same message box as ever.
    vues.clear();
    // The parent folder does not exist, so the file cannot be created; the dialog must still
    // appear and go away as in a successful save.
    const std::string impossible = dossier / "pas-de-dossier/sortie.jpg";
    fichiers.reponses.push_back(QString::fromStdString(impossible));
    cliquer(f.Enregistrer_sous);
    verifier_vues("Enregistrement en cours…");
    ASSERT_EQ(boites.erreurs().size(), 1u);
    EXPECT_EQ(boites.erreurs()[0], QString::fromUtf8(("Impossible de créer le fichier " + impossible + " : dossier inexistant.").c_str()));
}

TEST_F(ProgressionTest, ErreurDuChargementSurLeFilMemeMessage) {
    const std::string bonne = ecrire_jpeg(dossier, "photo.jpg", motif(640, 480));
    std::vector<std::uint8_t> flux = contenu(bonne);
    // A file cut at half its size still loads, with an information message; 40 bytes leave too
    // little of the header, so the load throws.
    flux.resize(40);  // the header cut short
    const std::string tronque = dossier.ecrire("tronque.jpg", flux);

    etat_tavrin seul;
    demarrer(seul, {bonne});
    // The expected text is taken from the exception of the direct run, not written out. FAIL
    // leaves the test, so past this block the text is set.
    QString attendu;
    try {
        charger(seul, tronque);
        FAIL() << "the truncated header loads";
    } catch (...) {
        attendu = texte_erreur(message_erreur(std::current_exception()));
    }

    TForm1& f = ouvrir_suivi({bonne});
    // Kept only to compare addresses: a failed load must leave the display copy in the same
    // buffer. Image1, which reads no picture during the load, must have it back afterwards.
    const std::uint8_t* avant = etat().images.affichage.donnees();
    fichiers.reponses.push_back(QString::fromStdString(tronque));
    cliquer(f.Charger);
    verifier_vues("Chargement en cours…");
    ASSERT_EQ(boites.erreurs().size(), 1u);
    EXPECT_EQ(boites.erreurs()[0], attendu);
    EXPECT_EQ(etat().nom_fichier, bonne);
    EXPECT_EQ(etat().images.affichage.donnees(), avant);
    EXPECT_FALSE(f.Image1->image().isNull());
}

}  // namespace
}  // namespace tavrin::test
