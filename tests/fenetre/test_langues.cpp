// The window in the language of the messages' locale: under an English
// locale (ctest's fenetre.anglais) its captions, boxes and dialogs are
// English and its controls keep their stored places; under any other the
// French texts stay (test_disposition.cpp holds them).

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "common/traduction.h"
#include "fenetre_test.h"
#include "shell/traductions_qt.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

bool en_anglais() { return langue_des_textes() == "en"; }

class LangueFenetreTest : public FenetreTest {
protected:
    dossier_temp dossier;

    void SetUp() override {
        if (!en_anglais()) GTEST_SKIP() << "sous une locale anglaise seulement (ctest -R fenetre.anglais)";
        // Once for the process, as the program does at start.
        static const QString langue = installer_traductions(*QCoreApplication::instance());
        ASSERT_EQ(langue, QStringLiteral("en"));
    }
};

TEST_F(LangueFenetreTest, LegendesAnglaisesALaPlaceStockeeDeChaqueControle) {
    struct controle {
        const char* nom;
        QRect place;
        const char* legende;
    };
    const controle table[] = {
        {"Label5", {632, 40, 93, 13}, "(image-modifiée.jpg)"},  // the quick save's file name
        {"Label1", {16, 48, 205, 13}, "then mark the sides clockwise "},
        {"Fermer", {856, 16, 75, 25}, "Close"},
        {"Enregistrer", {632, 16, 97, 25}, "Quick save"},
        {"Charger", {8, 16, 113, 25}, "Load JPEG image"},
        {"Enregistrer_sous", {736, 16, 97, 25}, "Save as ..."},
        {"Redresser", {336, 72, 97, 25}, "Straighten1"},
        {"Aide", {248, 16, 161, 25}, "Manual straightening help"},
        {"Recharger", {136, 16, 89, 25}, "Reload"},
        {"Recadrer", {544, 72, 73, 25}, "Crop"},
        {"Revenir", {544, 99, 73, 20}, "Revert"},
        {"redresser2", {440, 72, 97, 25}, "Straighten2"},
        {"Redresser3", {248, 72, 97, 25}, "Straighten3"},
        {"Redresser4", {432, 16, 97, 25}, "Straighten"},
        {"Proportions", {940, 16, 129, 25}, "True proportions"},
    };
    TForm1& f = ouvrir();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrin "));
    for (const controle& c : table) {
        SCOPED_TRACE(c.nom);
        auto* w = f.client()->findChild<QWidget*>(QString::fromLatin1(c.nom), Qt::FindDirectChildrenOnly);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place);
        QString texte;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            texte = b->text();
            // The caption fits its stored button, margins left.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(texte), c.place.width() - 8);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            texte = l->text();
            EXPECT_LE(l->fontMetrics().horizontalAdvance(texte), c.place.width());
        }
        EXPECT_EQ(texte, QString::fromUtf8(c.legende));
    }
    // Every button of the client area, those above and any other: its
    // English caption fits it.
    for (QPushButton* b : f.client()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 8) << b->text().toStdString();
    }
}

TEST_F(LangueFenetreTest, BoitesEtDialoguesEnAnglais) {
    TForm1& f = ouvrir();
    // A file that cannot be opened: the error box, full stop appended.
    const std::string absente = dossier / "absente.jpg";
    charger_par_dialogue(absente);
    ASSERT_EQ(fichiers.montres.size(), 1u);
    EXPECT_EQ(fichiers.montres[0].filtre, QStringLiteral("JPEG images|*.jpg"));
    ASSERT_EQ(boites.erreurs().size(), 1u);
    EXPECT_EQ(boites.erreurs()[0], QString::fromStdString("Cannot open the file " + absente + "."));

    // "Redresser" without a frame.
    charger_par_dialogue(ecrire_jpeg(dossier, "photo.jpg", motif(640, 480)));
    cliquer(f.Redresser4);
    ASSERT_EQ(boites.informations().size(), 1u);
    EXPECT_EQ(boites.informations()[0], QStringLiteral("Draw the frame to straighten first."));

    // The help, line by line as the French one.
    cliquer(f.Aide);
    ASSERT_EQ(boites.informations().size(), 2u);
    const QString aide = boites.informations()[1];
    EXPECT_TRUE(aide.startsWith(QStringLiteral("Draw freehand the polygonal frame that will become a rectangle.\r")))
        << aide.toStdString();
    EXPECT_EQ(aide.count(u'\r'), texte_aide().count(u'\r'));
    EXPECT_TRUE(aide.endsWith(QStringLiteral("the one that will be saved."))) << aide.toStdString();

    // The save dialog, then the path saved in the free space.
    fichiers.reponses.push_back(QString::fromStdString(dossier / "sortie.jpg"));
    cliquer(f.Enregistrer_sous);
    ASSERT_EQ(fichiers.montres.size(), 3u);
    EXPECT_EQ(fichiers.montres[2].filtre, QStringLiteral("JPEG image|*.jpg"));
    auto* l = f.client()->findChild<QLabel*>(QStringLiteral("etat_enregistrement"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->toolTip(), QString::fromStdString("Saved: " + (dossier / "sortie.jpg")));

    // A save that fails, with its cause.
    const std::string sans_dossier = dossier / "absent/sortie.jpg";
    fichiers.reponses.push_back(QString::fromStdString(sans_dossier));
    cliquer(f.Enregistrer_sous);
    ASSERT_EQ(boites.erreurs().size(), 2u);
    EXPECT_EQ(boites.erreurs()[1], QString::fromStdString("Cannot create the file " + sans_dossier + ": no such folder."));
}

// The question box's own buttons, read from the real box: the program's
// French captions, or its catalogue's English ones.
TEST(LangueBoites, BoutonsDeLaQuestion) {
    QStringList legendes;
    QString texte;
    QTimer::singleShot(0, [&] {
        auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!boite) return;
        texte = boite->text();
        for (QAbstractButton* b : boite->buttons()) legendes << b->text();
        legendes.sort();
        boite->reject();
    });
    boites_message_qt boites;
    EXPECT_EQ(boites.question(QCoreApplication::translate("Tavrin", question_resultat), true, reponse::oui),
              reponse::annuler);
    if (en_anglais()) {
        EXPECT_EQ(texte, QStringLiteral("Save the result?"));
        EXPECT_EQ(legendes, (QStringList{QStringLiteral("Cancel"), QStringLiteral("No"), QStringLiteral("Yes")}));
    } else {
        EXPECT_EQ(texte, QString::fromUtf8("Enregistrer le résultat ?"));
        EXPECT_EQ(legendes, (QStringList{QStringLiteral("Annuler"), QStringLiteral("Non"), QStringLiteral("Oui")}));
    }
}

}  // namespace
}  // namespace tavrin::test
