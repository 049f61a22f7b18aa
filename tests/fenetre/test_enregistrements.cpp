// Saves that never lose a photo, and the window as a desktop program: the
// questions before a file or a result is lost, where the last save went,
// the title, the dialogs' folder and filters, dropped files, shortcuts, a
// window that fits its screen, and Qt's texts in French.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QDir>
#include <QDropEvent>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QUrl>

#include "fenetre_test.h"
#include "shell/traductions_qt.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

// Drives the window through saving, loading, dropping, shortcuts and closing, and checks both what
// the user is asked and what ends up on disk. Answers are queued in boites.reponses and
// fichiers.reponses before the click or key that needs them, and what was shown is then read from
// boites.questions, boites.vues and fichiers.montres. These records grow during a test, so loops
// clear the ones they compare. ouvrir_redresse supplies the usual starting point, a straightened
// picture not yet saved, and lire_fichier compares files byte for byte. The last tests call the
// frame computation and the Qt translations without a window.
std::vector<std::uint8_t> lire_fichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// GoogleTest builds a new fixture object for each test, so files written to dossier by one test
// are not met by another.
class EnregistrementsTest : public FenetreTest {
protected:
    dossier_temp dossier;

    // Writes a test picture into the temporary folder and returns its path. Tests that need to
    // know which picture is loaded give the second one another size, such as 320 x 240, and look
    // at larg_img.
    std::string photo(const char* nom, std::int32_t largeur = 640, std::int32_t hauteur = 480) {
        return ecrire_jpeg(dossier, nom, motif(largeur, hauteur));
    }
    // The window on a picture with the built-in frame, straightened: a
    // result not saved.
    TForm1& ouvrir_redresse(const std::string& nom) {
        // The picture is given at opening, so no file dialog is shown and no answer is used up.
        TForm1& f = ouvrir({nom});
        cliquer(f.Redresser4);
        // EXPECT and not ASSERT: ASSERT returns from the function without a value, which does not
        // compile in one that returns a reference.
        EXPECT_TRUE(etat().cadre.redresse);
        EXPECT_TRUE(f.resultat_a_enregistrer());
        return f;
    }
    QString texte(const char* utf8) { return QString::fromUtf8(utf8); }
};

// ---- replacing files ------------------------------------------------------------------

TEST_F(EnregistrementsTest, EnregistrerSousDemandeAvantDeRemplacerUnFichier) {
    const std::string nom = photo("photo.jpg");
    TForm1& f = ouvrir_redresse(nom);
    // Six known bytes, far too short for a JPEG, so the checks below can tell the old content from
    // a saved picture.
    const std::string autre = dossier.ecrire("autre.jpg", std::string_view("ancien"));
    // "Non": nothing written, the result still to be saved.
    fichiers.reponses.push_back(QString::fromStdString(autre));
    boites.reponses.push_back(reponse::non);
    cliquer(f.Enregistrer_sous);
    // The question names the file alone, without its folder.
    EXPECT_EQ(boites.questions, std::vector<QString>{question_remplacer(QStringLiteral("autre.jpg"))});
    EXPECT_EQ(lire_fichier(autre), std::vector<std::uint8_t>({'a', 'n', 'c', 'i', 'e', 'n'}));
    EXPECT_TRUE(f.resultat_a_enregistrer());
    // "Oui": replaced.
    fichiers.reponses.push_back(QString::fromStdString(autre));
    boites.reponses.push_back(reponse::oui);
    cliquer(f.Enregistrer_sous);
    // The old content had 6 bytes, so a size above 1000 shows that the picture was written.
    EXPECT_GT(lire_fichier(autre).size(), 1000u);
    EXPECT_FALSE(f.resultat_a_enregistrer());
    EXPECT_TRUE(boites.vues.empty());
}

// Saving over the photo loaded would lose the original: an explicit
// warning, for "Enregistrer sous" (the name typed or a link to it) and for
// the quick save when the photo is the quick save's own file.
TEST_F(EnregistrementsTest, AvertitQuandLaCibleEstLaPhotoChargee) {
    const std::string nom = photo("photo.jpg");
    const std::vector<std::uint8_t> original = lire_fichier(nom);
    // A second name for the same file: the target must be recognised by the file it leads to, not
    // by comparing paths as text.
    std::filesystem::create_symlink(nom, dossier / "lien.jpg");
    TForm1& f = ouvrir_redresse(nom);
    // The last name has no extension and becomes photo.jpg only when the default one is added, so
    // the comparison with the loaded photo has to come after that step.
    for (const std::string& cible : {nom, dossier / "lien.jpg", dossier / "photo"}) {
        SCOPED_TRACE(cible);
        // Each round must find exactly one question, at index 0.
        boites.questions.clear();
        fichiers.reponses.push_back(QString::fromStdString(cible));
        boites.reponses.push_back(reponse::non);
        cliquer(f.Enregistrer_sous);
        ASSERT_EQ(boites.questions.size(), 1u);
        // The question shows the name as chosen, with the extension added: for the link it says
        // lien.jpg, not photo.jpg.
        EXPECT_EQ(boites.questions[0], question_photo_chargee(QFileInfo(QString::fromStdString(cible)).fileName() +
                                                             (cible.ends_with("photo") ? ".jpg" : "")));
        EXPECT_TRUE(boites.questions[0].contains(texte("photo chargée")));
        // Read again after each "Non", since a single write through any of the three names would
        // already have lost the photo.
        EXPECT_EQ(lire_fichier(nom), original);
    }
    // Answered "Oui", the photo is replaced.
    fichiers.reponses.push_back(QString::fromStdString(nom));
    boites.reponses.push_back(reponse::oui);
    cliquer(f.Enregistrer_sous);
    // The file now holds the straightened picture, so its bytes differ from the photo's.
    EXPECT_NE(lire_fichier(nom), original);

    // Quick save where the photo is "image-modifiee.jpg" itself.
    const std::string rapide = photo("image-modifiee.jpg");
    const std::vector<std::uint8_t> avant = lire_fichier(rapide);
    // The first window goes before the second is opened; f must not be used after this.
    fenetre.reset();
    boites.questions.clear();
    // The quick save asks for no path and writes to the current folder. Making the temporary
    // folder current is what makes its target the photo just loaded.
    dans_dossier ici(QString::fromStdString(dossier.chemin().string()));
    TForm1& g = ouvrir_redresse(rapide);
    boites.reponses.push_back(reponse::non);
    cliquer(g.Enregistrer);
    ASSERT_EQ(boites.questions.size(), 1u);
    EXPECT_EQ(boites.questions[0], question_photo_chargee(QStringLiteral("image-modifiee.jpg")));
    EXPECT_EQ(lire_fichier(rapide), avant);
    // Nothing was written, so no place is announced.
    EXPECT_FALSE(g.etat_enregistrement()->isVisible());
}

// ---- results not saved ------------------------------------------------------------------

TEST_F(EnregistrementsTest, ResultatNonEnregistreQuestionAvantFermerOuCharger) {
    const std::string nom = photo("photo.jpg");
    const std::string autre = photo("autre.jpg", 320, 240);
    const std::string sortie = dossier / "sortie.jpg";
    const QString question = texte("Enregistrer le résultat ?");
    enum class action { fermer, fermer_fenetre, charger, deposer };
    // One row is one way of leaving an unsaved result, with the answer given and what must follow.
    // In the fourth row "Oui" opens the save dialog, which is cancelled: the window stays open and
    // no file is written, because a cancelled save must not count as permission to go on.
    struct cas {
        action a;
        std::vector<reponse> reponses;
        bool dialogue_annule;  // the save dialog, after "Oui"
        bool poursuivi;        // the window closed or the picture loaded
        bool enregistre;
    } const table[] = {
        {action::fermer, {reponse::annuler}, false, false, false},
        {action::fermer, {reponse::non}, false, true, false},
        {action::fermer, {reponse::oui}, false, true, true},
        {action::fermer, {reponse::oui}, true, false, false},
        {action::fermer_fenetre, {reponse::annuler}, false, false, false},
        {action::fermer_fenetre, {reponse::oui}, false, true, true},
        {action::charger, {reponse::annuler}, false, false, false},
        {action::charger, {reponse::non}, false, true, false},
        {action::charger, {reponse::oui}, false, true, true},
        {action::deposer, {reponse::annuler}, false, false, false},
        {action::deposer, {reponse::non}, false, true, false},
    };
    for (const cas& k : table) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(k.a) << " " << static_cast<int>(k.reponses[0]) << " "
                                        << k.dialogue_annule);
        // A file left by an earlier row would satisfy the exists() check below and would also
        // bring up the question about replacing it.
        std::filesystem::remove(sortie);
        boites.questions.clear();
        // Rows answered "Non" or "Annuler" never reach the save dialog and leave its answer in the
        // queue, where the next row would pick it up.
        fichiers.reponses.clear();
        TForm1& f = ouvrir_redresse(nom);
        boites.reponses.assign(k.reponses.begin(), k.reponses.end());
        // For charger the file to open is queued before the name to save under, the order in which
        // the two dialogs use them.
        if (k.a == action::charger) fichiers.reponses.push_back(QString::fromStdString(autre));
        if (k.dialogue_annule)
            fichiers.annuler();
        else
            fichiers.reponses.push_back(QString::fromStdString(sortie));
        switch (k.a) {
        case action::fermer: cliquer(f.Fermer); break;
        case action::fermer_fenetre: f.close(); break;
        case action::charger: cliquer(f.Charger); break;
        case action::deposer: {
            // The events keep only a pointer to the data, so donnees has to outlive both sendEvent
            // calls.
            QMimeData donnees;
            donnees.setUrls({QUrl::fromLocalFile(QString::fromStdString(autre))});
            // A drop is preceded by a drag-enter event, as when a user drags a file over the
            // window.
            QDragEnterEvent entree(QPoint(500, 400), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&f, &entree);
            QDropEvent depot(QPointF(500, 400), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&f, &depot);
            // Lets work the drop may have posted to the event loop run before the checks.
            QApplication::processEvents();
            break;
        }
        }
        // Exactly one question: neither a second one when the window closes nor one about
        // replacing a file.
        EXPECT_EQ(boites.questions, std::vector<QString>{question});
        const bool ferme = k.a == action::fermer || k.a == action::fermer_fenetre;
        if (ferme) {
            EXPECT_EQ(f.isVisible(), !k.poursuivi);
        } else {
            // The width tells the pictures apart: 320 is the new one, 640 the photo that must stay
            // when the user cancels.
            EXPECT_EQ(etat().images.larg_img, k.poursuivi ? 320 : 640);
        }
        EXPECT_EQ(std::filesystem::exists(sortie), k.enregistre);
        if (!ferme) {
            // Loading another picture settles the old result, saved or given up; after a cancel it
            // is still waiting to be saved.
            EXPECT_EQ(f.resultat_a_enregistrer(), !k.poursuivi);
        }
        // The next row opens its own window, so this one must go first.
        fenetre.reset();
    }
}

// Goes through the cases without a question in one window: loading before anything is
// straightened, loading after a save, and closing after going back with Recharger. The lists are
// checked only at the end, so a question at any of these steps fails the test.
TEST_F(EnregistrementsTest, PasDeQuestionSansResultatOuUneFoisEnregistre) {
    const std::string nom = photo("photo.jpg");
    TForm1& f = ouvrir({nom});
    charger_par_dialogue(nom);  // nothing straightened yet
    cliquer(f.Redresser4);
    fichiers.reponses.push_back(QString::fromStdString(dossier / "resultat.jpg"));
    cliquer(f.Enregistrer_sous);
    EXPECT_FALSE(f.resultat_a_enregistrer());
    charger_par_dialogue(nom);
    cliquer(f.Redresser4);
    cliquer(f.Recharger);  // "Recharger" means going back: no question
    EXPECT_FALSE(f.resultat_a_enregistrer());
    cliquer(f.Fermer);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boites.questions.empty());
    EXPECT_TRUE(boites.vues.empty());
}

// ---- where the last save went -------------------------------------------------------------

TEST_F(EnregistrementsTest, EnregistrementRapideMontreLeCheminCompletSansBoite) {
    TForm1& f = ouvrir({photo("photo.jpg")});
    EXPECT_FALSE(f.etat_enregistrement()->isVisible());
    // Worked out apart from the current folder, as the path shown must be absolute.
    const QString attendu = QDir(QString::fromStdString(dossier.chemin().string())).absoluteFilePath(QStringLiteral("image-modifiee.jpg"));
    {
        // The block keeps the change of folder to the one click that needs it.
        dans_dossier ici(QString::fromStdString(dossier.chemin().string()));
        cliquer(f.Enregistrer);
    }
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(boites.questions.empty());
    QLabel* l = f.etat_enregistrement();
    EXPECT_TRUE(l->isVisible());
    // The tooltip carries the full path, while only the beginning and end of the label's text are
    // checked below; its middle may therefore be shortened to fit.
    EXPECT_EQ(l->toolTip(), texte("Enregistré : ") + attendu);
    EXPECT_TRUE(l->text().startsWith(texte("Enregistré : ")));
    EXPECT_TRUE(l->text().endsWith(QStringLiteral("image-modifiee.jpg")));
    // In free space: it covers no stored control and the controls keep
    // their places.
    for (QWidget* w : std::initializer_list<QWidget*>{f.Label5, f.Fermer, f.Enregistrer_sous, f.Paintbox1, f.Redresser4})
        EXPECT_FALSE(l->geometry().intersects(w->geometry())) << w->objectName().toStdString();
    // "Enregistrer sous" too, with the name as written.
    fichiers.reponses.push_back(QString::fromStdString(dossier / "sous"));
    cliquer(f.Enregistrer_sous);
    // "sous" was typed; the path shown is that of the file really written, with its extension.
    EXPECT_EQ(l->toolTip(), texte("Enregistré : ") + QString::fromStdString(dossier / "sous.jpg"));
}

// ---- title, dialogs, drops ------------------------------------------------------------------

TEST_F(EnregistrementsTest, TitreEtDialoguesSuiventLaPhoto) {
    TForm1& f = ouvrir();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrin "));
    // A cancelled dialog is still recorded in montres, which lets the test see how it was set up
    // without loading anything.
    fichiers.annuler();
    cliquer(f.Charger);
    ASSERT_EQ(fichiers.montres.size(), 1u);
    EXPECT_TRUE(fichiers.montres[0].dossier.isEmpty());  // no photo yet: Qt's default folder

    std::filesystem::create_directory(dossier / "vacances");
    // The capitals are deliberate: title and proposed name must give the file's name unchanged,
    // not a lower-case form.
    const std::string nom = ecrire_jpeg(dossier, "vacances/Plage.JPG", motif(640, 480));
    charger_par_dialogue(nom);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrin - Plage.JPG"));
    fichiers.annuler();
    cliquer(f.Charger);
    fichiers.annuler();
    cliquer(f.Enregistrer_sous);
    // Four dialogs so far: the first cancelled one at 0, the one used by charger_par_dialogue at
    // 1, then the two just cancelled at 2 and 3.
    ASSERT_EQ(fichiers.montres.size(), 4u);
    const QString dossier_photo = QString::fromStdString(dossier / "vacances");
    EXPECT_EQ(fichiers.montres[2].nom, QStringLiteral("OpenDialog1"));
    EXPECT_EQ(fichiers.montres[2].dossier, dossier_photo);
    EXPECT_EQ(fichiers.montres[3].nom, QStringLiteral("SaveDialog1"));
    EXPECT_EQ(fichiers.montres[3].dossier, dossier_photo);
    // The save dialog proposes the photo's own name, so accepting it as it stands leads to the
    // warning about the loaded photo.
    EXPECT_EQ(fichiers.montres[3].nom_propose, QStringLiteral("Plage.JPG"));
    // The stored filters stay; the dialogs show .jpeg files as well.
    EXPECT_EQ(fichiers.montres[2].filtre, QStringLiteral("Images jpg|*.jpg"));
    // filtres_qt converts the stored filter unchanged; filtres_affiches also adds *.jpeg, so the
    // stored text need not change.
    EXPECT_EQ(filtres_affiches(fichiers.montres[2].filtre), QStringList{QStringLiteral("Images jpg (*.jpg *.jpeg)")});
    EXPECT_EQ(filtres_affiches(fichiers.montres[3].filtre), QStringList{QStringLiteral("Image jpg (*.jpg *.jpeg)")});
}

TEST_F(EnregistrementsTest, GlisserDeposerUnJpegLeCharge) {
    TForm1& f = ouvrir();
    // Returned through a pointer because QMimeData is a QObject and cannot be copied.
    auto donnees_de = [](const std::vector<std::string>& noms) {
        auto d = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const std::string& n : noms) urls << QUrl::fromLocalFile(QString::fromStdString(n));
        d->setUrls(urls);
        return d;
    };
    const std::string jpeg = ecrire_jpeg(dossier, "photo.JPEG", motif(320, 240));
    const std::string png = dossier.ecrire("image.png", std::string_view("png"));
    // The refused rows come first on purpose: they expect a width of 0, which holds only while no
    // picture has been loaded.
    struct cas {
        std::vector<std::string> noms;
        bool accepte;
    } const table[] = {
        {{png}, false},
        {{jpeg, jpeg}, false},  // one file at a time
        {{jpeg}, true},
    };
    for (const cas& k : table) {
        SCOPED_TRACE(k.noms.front());
        const auto donnees = donnees_de(k.noms);
        QDragEnterEvent entree(QPoint(500, 400), Qt::CopyAction, donnees.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &entree);
        EXPECT_EQ(entree.isAccepted(), k.accepte);
        QDropEvent depot(QPointF(500, 400), Qt::CopyAction, donnees.get(), Qt::LeftButton, Qt::NoModifier);
        // Sent even where the drag-enter was refused, so the drop must turn the files down by
        // itself.
        QApplication::sendEvent(&f, &depot);
        QApplication::processEvents();
        EXPECT_EQ(etat().images.larg_img, k.accepte ? 320 : 0);
    }
    EXPECT_EQ(etat().nom_fichier, jpeg);
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(f.acceptDrops());
}

// Qt's own dialog, set up as the window shows it, lists .jpg and .jpeg
// files in any case and nothing else, in the photo's folder.
TEST_F(EnregistrementsTest, DialogueDeQtMontreLesJpegEnToutesCasses) {
    // The content is not a picture at all: the list depends on the names only.
    for (const char* nom : {"a.jpg", "b.JPG", "c.jpeg", "d.Jpeg", "e.png", "f.jpg.txt"})
        dossier.ecrire(nom, std::string_view("x"));
    for (const dialogue_fichier& modele : {open_dialog1(), save_dialog1()}) {
        SCOPED_TRACE(modele.nom.toStdString());
        // A copy, so that the folder can be set without touching the dialog's stored description.
        dialogue_fichier d = modele;
        d.dossier = QString::fromStdString(dossier.chemin().string());
        QFileDialog boite;
        preparer_dialogue(boite, d);
        // show() and not exec(), which would block the test until someone closed the dialog.
        boite.show();
        EXPECT_EQ(boite.directory().absolutePath(), d.dossier);
        // "listView" is the object name inside the dialog Qt draws itself; a dialog of the desktop
        // would have no such child.
        auto* vue = boite.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        ASSERT_NE(vue, nullptr);
        // Reads the names through the view's root index, so only the folder shown is listed.
        // Sorting makes the result independent of the order in which the files arrive.
        const auto noms = [&] {
            QStringList n;
            const QModelIndex racine = vue->rootIndex();
            for (int i = 0; i < vue->model()->rowCount(racine); ++i)
                n << vue->model()->index(i, 0, racine).data().toString();
            n.sort();
            return n;
        };
        // Opening shows every format read (the PNG too), saving the JPEGs.
        QStringList attendu = {QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c.jpeg"),
                               QStringLiteral("d.Jpeg")};
        // f.jpg.txt is in neither list: the pattern has to match the end of the name.
        if (!d.enregistrement) attendu = {QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c.jpeg"),
                                          QStringLiteral("d.Jpeg"), QStringLiteral("e.png")};
        // The folder is read on another thread: wait for it.
        (void)QTest::qWaitFor([&] { return noms() == attendu; }, 5000);
        // The result of the wait is ignored because this comparison reports more: on a timeout it
        // prints the names found beside those expected.
        EXPECT_EQ(noms().join(u' ').toStdString(), attendu.join(u' ').toStdString());
        boite.reject();
    }
}

// ---- shortcuts ----------------------------------------------------------------------------

TEST_F(EnregistrementsTest, RaccourcisClavierLancentLesCommandes) {
    const std::string nom = photo("photo.jpg");
    TForm1& f = ouvrir({nom});
    QApplication::setActiveWindow(&f);
    // Window shortcuts react only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Sends the keys to the window and then runs pending events, so that the command's effect can
    // be checked on the next line.
    auto touche = [&](QKeyCombination k) {
        QTest::keySequence(&f, QKeySequence(k));
        QApplication::processEvents();
    };
    // Ctrl+S is the quick save and writes to the current folder.
    dans_dossier ici(QString::fromStdString(dossier.chemin().string()));

    touche(Qt::Key_F1);
    ASSERT_EQ(boites.informations().size(), 1u);
    EXPECT_EQ(boites.informations()[0], texte_aide());
    // The order of the keys matters: Ctrl+R makes the result that Ctrl+S saves, and F5 then goes
    // back to the photo, so Ctrl+O and Ctrl+Q have no unsaved result to ask about.
    touche(Qt::CTRL | Qt::Key_R);
    EXPECT_TRUE(etat().cadre.redresse);
    touche(Qt::CTRL | Qt::Key_S);
    EXPECT_TRUE(std::filesystem::exists(dossier / "image-modifiee.jpg"));
    touche(Qt::Key_F5);
    EXPECT_FALSE(etat().cadre.redresse);
    fichiers.annuler();
    touche(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    fichiers.annuler();
    touche(Qt::CTRL | Qt::Key_O);
    // Both dialogs were cancelled but recorded, in the order of the keys.
    ASSERT_EQ(fichiers.montres.size(), 2u);
    EXPECT_EQ(fichiers.montres[0].nom, QStringLiteral("SaveDialog1"));
    EXPECT_EQ(fichiers.montres[1].nom, QStringLiteral("OpenDialog1"));
    EXPECT_TRUE(boites.erreurs().empty());
    touche(Qt::CTRL | Qt::Key_Q);
    EXPECT_FALSE(f.isVisible());
}

// ---- the screen -----------------------------------------------------------------------------

// Run on a screen larger than the stored window and on a 1366 x 768 one.
TEST_F(EnregistrementsTest, FenetreTientDansLEcran) {
    TForm1& f = ouvrir();
    // The available area leaves out panels and task bars, so it can be smaller than the screen.
    const QRect disponible = f.screen()->availableGeometry();
    EXPECT_TRUE(disponible.contains(f.frameGeometry())) << disponible.width() << "x" << disponible.height();
    const QRect stocke(139, 161, 1084, 933);
    // The outcome depends on the screen the test runs on: where the stored frame fits it must be
    // kept exactly, elsewhere it must lie inside the area and the content must scroll.
    if (disponible.contains(stocke)) {
        EXPECT_EQ(f.frameGeometry(), stocke);
    } else {
        EXPECT_LE(f.frameGeometry().height(), disponible.height());
        // The stored controls keep their places: the client area scrolls.
        EXPECT_EQ(f.Paintbox1->geometry(), QRect(8, 65, 1065, 720));
        charger_par_dialogue(photo("photo.jpg"));
        EXPECT_TRUE(f.defilement()->verticalScrollBar()->isVisible());
    }
}

// Size comes first, then position. On 1280 x 1000 the size fits, but 161 + 933 = 1094 passes the
// bottom, so the top moves up to 1000 - 933 = 67. On the screen starting at x 1920 the left edge
// is brought to 1920 and the top to 1024 - 933 = 91. On 1024 x 600 both sides are cut to the area,
// which leaves its corner as the only position. With an empty area the stored frame is returned
// unchanged.
TEST(CadreInitialFenetre, ReduitEtDeplaceDansLaZoneDisponible) {
    const QRect stocke(139, 161, 1084, 933);
    struct cas {
        QRect disponible, attendu;
    } const table[] = {
        {{0, 0, 1920, 1200}, {139, 161, 1084, 933}},
        {{0, 0, 1366, 740}, {139, 0, 1084, 740}},      // a laptop with a panel below
        {{0, 32, 1366, 736}, {139, 32, 1084, 736}},    // a panel above
        {{0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {{1920, 0, 1280, 1024}, {1920, 91, 1084, 933}},  // a second screen on the right
        {{0, 0, 1280, 1000}, {139, 67, 1084, 933}},
        {{}, {139, 161, 1084, 933}},                    // no screen known
    };
    for (const cas& k : table) EXPECT_EQ(cadre_initial_fenetre(stocke, k.disponible), k.attendu) << k.disponible.width();
}

// ---- Qt's own texts in French ----------------------------------------------------------------

TEST(TraductionsDeQt, DialoguesEtQuestionsDeQtEnFrancais) {
    QTranslator* t = installer_traductions_qt(*QCoreApplication::instance(), QLocale(QLocale::French, QLocale::France));
    // The message names the package that holds Qt's French texts; without it there is nothing to
    // load and the test stops here.
    ASSERT_NE(t, nullptr) << "qt6-translations-l10n";
    const QString q = question_remplacer(QStringLiteral("photo.jpg"));
    EXPECT_TRUE(q.contains(QStringLiteral("photo.jpg"))) << q.toStdString();
    EXPECT_TRUE(q.contains(QString::fromUtf8("existe déjà"))) << q.toStdString();
    // Only checks that a translation was found: translate() returns the source text when there is
    // none.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Open"));
    // Taken out before it is deleted, and before the last check, which needs Qt's source text.
    // Left installed, it would also change the texts seen by tests that run later.
    QCoreApplication::removeTranslator(t);
    delete t;
    // The question is built from Qt's own text at each call, so it is back in English as soon as
    // the translator is gone.
    EXPECT_EQ(question_remplacer(QStringLiteral("photo.jpg")),
              QStringLiteral("photo.jpg already exists.\nDo you want to replace it?"));
}

}  // namespace
}  // namespace tavrin::test
