// The stored layout of the main window, its fonts, tab order, help text and
// the error display rule.

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "common/erreur.h"
#include "fenetre_test.h"

namespace tavrin::test {
namespace {

// Opens the main window through the fixture's ouvrir() and holds it against values written out in
// the tests: places, captions, fonts, stacking and focus order, texts. The first test walks a
// table of controle_attendu and finds its controls by object name; the other window tests reach
// them as members of TForm1. Boxes shown on the way are read back from boites.vues and the
// program's data from etat(). The last three tests open no window and call the error, title and
// dialog functions directly.
struct controle_attendu {
    const char* nom;
    // Relative to the client widget, the parent of the controls, as QWidget::geometry() gives
    // them.
    int gauche, haut, largeur, hauteur;
    const char* legende;  // nullptr: no caption
    // Compared with isVisible(), which is true only once the window itself is shown, so the check
    // needs an opened window.
    bool visible;
    bool gras;
};

// Every control with its position, size, caption and visibility as stored,
// except Paintbox1, which lies exactly over Image1 (left 8) so that a click
// lands on the display-copy pixel under the mouse.
const controle_attendu disposition[] = {
    {"Image1", 8, 65, 1065, 571, nullptr, true, false},
    {"Image2", 0, 784, 1073, 358, nullptr, false, false},
    {"Paintbox1", 8, 65, 1065, 720, nullptr, true, false},
    {"Label5", 632, 40, 93, 13, "(image-modifiée.jpg)", true, false},
    {"Label1", 16, 48, 205, 13, "puis marquer les côtés dans le sens horaire ", true, false},
    {"Fermer", 856, 16, 75, 25, "Fermer", true, false},
    {"Enregistrer", 632, 16, 97, 25, "Enregistrer rapide", true, false},
    {"Charger", 8, 16, 113, 25, "Charger image jpg", true, false},
    {"Enregistrer_sous", 736, 16, 97, 25, "Enregistrer sous ...", true, false},
    {"Redresser", 336, 72, 97, 25, "Redresser1", false, true},
    {"Memo1", 744, 120, 137, 203, nullptr, false, false},
    {"Aide", 248, 16, 161, 25, "Aide pour redressage manuel", true, false},
    {"Recharger", 136, 16, 89, 25, "Recharger", true, false},
    {"Recadrer", 544, 72, 73, 25, "Recadrer", false, false},
    {"Revenir", 544, 99, 73, 20, "Revenir", false, false},
    {"redresser2", 440, 72, 97, 25, "Redresser2", false, true},
    {"Redresser3", 248, 72, 97, 25, "Redresser3", false, true},
    {"Redresser4", 432, 16, 97, 25, "Redresser", true, true},
};

TEST_F(FenetreTest, ChaqueControleALaPlaceLaLegendeEtLaVisibiliteStockees) {
    TForm1& f = ouvrir();
    for (const controle_attendu& c : disposition) {
        SCOPED_TRACE(c.nom);
        // Direct children only: a control moved into another container is not found, even if it
        // looks the same on screen.
        auto* w = f.client()->findChild<QWidget*>(QString::fromLatin1(c.nom), Qt::FindDirectChildrenOnly);
        // An ASSERT, because w is dereferenced from here on; a missing control ends the whole test
        // and not just its own row.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(c.gauche, c.haut, c.largeur, c.hauteur));
        EXPECT_EQ(w->isVisible(), c.visible);
        // The caption is read for buttons and labels only. For a nullptr caption fromUtf8 gives a
        // null string, which compares equal to an empty text.
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.legende));
            // In a dialog a default or auto-default button answers the Enter key, so both flags
            // must stay off.
            EXPECT_FALSE(b->isDefault());
            EXPECT_FALSE(b->autoDefault());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), QString::fromUtf8(c.legende));
        }
        // font() is the resolved font, including what the control inherits from its parents. The
        // size check after it passes only for a font set in pixels, since pixelSize() gives -1 for
        // one set in points.
        EXPECT_EQ(w->font().bold(), c.gras);
        // The window's font is 11 pixels high; the paint box's 13.
        EXPECT_EQ(w->font().pixelSize(), std::string(c.nom) == "Paintbox1" ? 13 : 11);
    }
}

TEST_F(FenetreTest, BoutonProportionsReellesDansLEspaceLibreDeLaRangeeDuHaut) {
    TForm1& f = ouvrir();
    ASSERT_NE(f.Proportions, nullptr);
    EXPECT_TRUE(f.Proportions->isVisible());
    EXPECT_EQ(f.Proportions->text(), QString::fromUtf8("Proportions réelles"));
    EXPECT_FALSE(f.Proportions->isDefault());
    EXPECT_FALSE(f.Proportions->autoDefault());
    // Right of "Fermer", in the top row, inside the client area, over no
    // other control.
    const QRect r = f.Proportions->geometry();
    EXPECT_EQ(r.top(), f.Fermer->geometry().top());
    // QRect::right() is the last column inside, left + width - 1. Fermer ends at 856 + 75 - 1 =
    // 930, so the button may start at 931 at the earliest.
    EXPECT_GT(r.left(), f.Fermer->geometry().right());
    EXPECT_LE(r.right(), f.client()->width() - 1);
    // Hidden controls are skipped, as they may share a place with visible ones; so are the picture
    // controls and the tracing surface.
    for (QWidget* w : f.client()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != f.Proportions && w->isVisible() && w != f.Paintbox1 && w != f.Image1 && w != f.Image2) {
            EXPECT_FALSE(w->geometry().intersects(r)) << w->objectName().toStdString();
        }
    // childAt() returns the topmost visible child, so this fails if anything covers the middle of
    // the button.
    EXPECT_EQ(f.client()->childAt(r.center()), f.Proportions);
    // The text fits the button.
    EXPECT_LE(f.Proportions->fontMetrics().horizontalAdvance(f.Proportions->text()), r.width() - 8);
}

TEST_F(FenetreTest, FenetreACaptionPositionEtTailleStockees) {
    TForm1& f = ouvrir();
    // The blank at the end belongs to the title as long as no photo is loaded.
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrin "));
    // The frame counts the title bar and borders, unlike geometry(). The values need a screen area
    // reaching x 139 + 1084 = 1223 and y 161 + 933 = 1094; a window that does not fit is moved or
    // shrunk.
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(139, 161));
    EXPECT_EQ(f.frameGeometry().size(), QSize(1084, 933));
    EXPECT_EQ(f.largeur_exterieure(), 1084);
    EXPECT_FALSE(f.Paintbox1->font().bold());
    // No picture yet: the picture controls keep their stored sizes.
    EXPECT_EQ(f.Image1->size(), QSize(1065, 571));
    EXPECT_TRUE(f.Image1->image().isNull());
    // Nothing extends beyond the client area: no scroll bar.
    EXPECT_FALSE(f.defilement()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(f.defilement()->verticalScrollBar()->isVisible());
}

TEST_F(FenetreTest, SurfaceDeTraceAuDessusDeLImageEtBoutonsAuDessusDeTout) {
    TForm1& f = ouvrir();
    // The tracing surface receives the mouse over the display copy...
    EXPECT_EQ(f.client()->childAt(100, 100), f.Paintbox1);
    // The top left pixel common to Image1 and Paintbox1: both are visible there, so only the
    // stacking order decides which one is returned.
    EXPECT_EQ(f.client()->childAt(8, 65), f.Paintbox1);
    // ...and a point of the surface lies over the same point of the display copy.
    EXPECT_EQ(f.Paintbox1->mapTo(f.client(), QPoint(100, 50)), f.Image1->mapTo(f.client(), QPoint(100, 50)));
    // Charger covers x 8 to 120 and y 16 to 40, so this point is inside it.
    EXPECT_EQ(f.client()->childAt(20, 20), f.Charger);
}

TEST_F(FenetreTest, TabulationParcourtLesBoutonsVisiblesDansLOrdreStocke) {
    TForm1& f = ouvrir();
    QApplication::setActiveWindow(&f);
    // focusWidget() is null while no window of the program is active, and the key presses below
    // need a widget to go to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(QApplication::focusWidget(), f.Fermer);
    // Starts with the control after Fermer, which has the focus at opening, and ends on Fermer
    // again: eight presses of Tab make the full round. A new focusable control has to be added
    // here at its place.
    const std::vector<QWidget*> ordre = {f.Enregistrer, f.Charger, f.Enregistrer_sous, f.Aide,
                                         f.Recharger,   f.Redresser4, f.Proportions, f.Fermer};
    for (QWidget* attendu : ordre) {
        // Sent to whichever control has the focus now, so one wrong step shifts the steps after it
        // as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), attendu)
            << "focus on " << QApplication::focusWidget()->objectName().toStdString();
    }
    // The hidden controls can take neither the focus nor a click.
    for (QWidget* cache : std::initializer_list<QWidget*>{f.Redresser, f.redresser2, f.Redresser3, f.Recadrer,
                                                         f.Revenir, f.Memo1}) {
        EXPECT_FALSE(cache->isVisible());
        // isVisible() is also false when a parent is hidden; isVisibleTo(&f) does not depend on
        // whether f itself is shown, so the control must really be hidden inside the window.
        EXPECT_FALSE(cache->isVisibleTo(&f));
    }
}

TEST_F(FenetreTest, Memo1CommenceParUneLigneVide) {
    TForm1& f = ouvrir();
    // A QTextDocument without text still has one block, which is the blank line.
    EXPECT_EQ(f.Memo1->document()->blockCount(), 1);
    EXPECT_EQ(f.Memo1->toPlainText(), QString());
    // The log holds one blank line, not zero lines: a list with one element.
    EXPECT_EQ(etat().journal.lignes, std::vector<std::string>{""});
}

TEST_F(FenetreTest, AideMontreLesDixLignesTellesQuellesDansUneBoiteSimple) {
    TForm1& f = ouvrir();
    cliquer(f.Aide);
    ASSERT_EQ(boites.vues.size(), 1u);
    EXPECT_FALSE(boites.vues[0].erreur);
    // Compared character by character. The lines are separated by a lone '\r', with no '\n', so a
    // change of wording or separator must be made here too.
    const QString attendu = QString::fromUtf8(
        "Dessinez à main levée le cadre polygonal qui deviendra un rectangle.\r"
        "Commencer par le coin haut-gauche, tourner dans le sens horaire,\r"
        "Et terminer par un double clic sur le premier point.\r"
        "\r"
        "Puis cliquer sur Redresser.\r"
        "On peut ensuite enregistrer le résultat sous le nom image-modifiée.jpg (Enregistrer rapide)\r"
        "ou choisir le nom (Enregistrer sous...).\r"
        "\r"
        "Si l'image est trop grande pour être affichée en entier, vous travaillez sur une copie réduite ;\r"
        "L'image en vraie grandeur est en dessous, et c'est bien celle-ci qui sera enregistée.");
    EXPECT_EQ(boites.vues[0].texte, attendu);
    // Nine separators give ten parts, since split() keeps the two blank lines.
    EXPECT_EQ(attendu.split(u'\r').size(), 10);
    EXPECT_FALSE(attendu.endsWith(u'\r'));
}

TEST_F(FenetreTest, FermerFermeLaFenetreSansQuestion) {
    TForm1& f = ouvrir();
    cliquer(f.Fermer);
    // Closing hides the window but does not destroy it, so f can still be read here.
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_TRUE(etat().images.lignes_aff.empty());
    EXPECT_TRUE(etat().images.lignes_img.empty());
}

// The error display appends a full stop when the last character sorts after
// "." (code units), which takes in letters, digits and accented characters.
TEST(TexteErreur, PointFinalSelonLeDernierCaractere) {
    // The limit is '.' itself, 0x2E: '-' (0x2D) and ')' (0x29) sort before it and get no stop, '/'
    // (0x2F) and 'é' (0xE9) sort after it and do. A message ending in '.' is not after it either,
    // so the stop is not doubled.
    struct cas {
        const char* message;
        const char* affiche;
    } const table[] = {
        {"Impossible d'ouvrir le fichier /tmp/absent.jpg", "Impossible d'ouvrir le fichier /tmp/absent.jpg."},
        {"Impossible d'ouvrir le fichier ", "Impossible d'ouvrir le fichier "},  // a blank
        {"Erreur JPEG #52", "Erreur JPEG #52."},                                  // a digit
        {"Division par zéro en virgule flottante", "Division par zéro en virgule flottante."},
        {"Il faut tracer le cadre à redresser.", "Il faut tracer le cadre à redresser."},
        {"fin accentuée é", "fin accentuée é."},
        {"(entre parenthèses)", "(entre parenthèses)"},
        {"tiret-", "tiret-"},
        {"barre/", "barre/."},  // '/' is the character right after '.'
        {"", ""},
    };
    for (const cas& c : table) {
        // fromUtf8 turns the two bytes of 'é' into one code unit, the unit the rule works on.
        EXPECT_EQ(texte_erreur(QString::fromUtf8(c.message)), QString::fromUtf8(c.affiche)) << c.message;
    }
    // Without the blank that ends the window's title.
    EXPECT_EQ(titre_application(), QStringLiteral("Tavrin"));
}

TEST(Dialogues, FiltresEtExtensionParDefautStockes) {
    EXPECT_EQ(open_dialog1().filtre, QStringLiteral("Images jpg|*.jpg"));
    EXPECT_TRUE(open_dialog1().extension_defaut.isEmpty());
    EXPECT_EQ(save_dialog1().filtre, QStringLiteral("Image jpg|*.jpg"));
    EXPECT_EQ(save_dialog1().extension_defaut, QStringLiteral("jpg"));
    // The stored form puts '|' between description and pattern; Qt wants the pattern in brackets
    // after the description.
    EXPECT_EQ(filtres_qt(QStringLiteral("Images jpg|*.jpg")), QStringList{QStringLiteral("Images jpg (*.jpg)")});

    struct cas {
        const char* tape;
        const char* ecrit;
    } const table[] = {
        {"/tmp/resultat", "/tmp/resultat.jpg"},
        {"/tmp/resultat.jpg", "/tmp/resultat.jpg"},
        {"/tmp/resultat.jpeg", "/tmp/resultat.jpeg"},
        {"/tmp/dossier.x/resultat", "/tmp/dossier.x/resultat.jpg"},  // the directory's dot does not count
        {"resultat", "resultat.jpg"},
    };
    for (const cas& c : table) {
        // The extension is passed without its dot, which the function adds.
        EXPECT_EQ(avec_extension_defaut(QString::fromUtf8(c.tape), QStringLiteral("jpg")), QString::fromUtf8(c.ecrit));
    }
}

}  // namespace
}  // namespace tavrin::test

namespace tavrin::test {
namespace {

// What the error display shows for each kind of failure a handler can meet.
TEST(MessageErreur, ErreursDuProgrammeEtManqueDeMemoire) {
    // Runs lancer and returns the text for whatever it throws. Catching with (...) and passing on
    // current_exception() lets one helper serve every exception type; "rien" comes back when
    // nothing was thrown and makes the comparison fail.
    auto message = [](auto&& lancer) {
        try {
            lancer();
        } catch (...) {
            return message_erreur(std::current_exception());
        }
        return QStringLiteral("rien");
    };
    EXPECT_EQ(message([] { throw erreur("Erreur JPEG #52"); }), QStringLiteral("Erreur JPEG #52"));
    EXPECT_EQ(message([] { throw std::bad_alloc(); }), QString::fromUtf8("Mémoire insuffisante"));
    // Asking for more than max_size() throws std::length_error, not bad_alloc, before any memory
    // is requested; both must give the same text.
    EXPECT_EQ(message([] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }),
              QString::fromUtf8("Mémoire insuffisante"));
    // The two steps chained: the message ends in 'e', which sorts after '.', so the stop is added.
    EXPECT_EQ(texte_erreur(message([] { throw std::bad_alloc(); })), QString::fromUtf8("Mémoire insuffisante."));
}

}  // namespace
}  // namespace tavrin::test
