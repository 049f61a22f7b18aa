#pragma once
// The window under test: scripted message boxes, dialogs and clock, and a
// fixture that opens the real TForm1 on the offscreen platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "utavrin.h"

namespace tavrin::test {

// Records every box instead of showing it, with whether any window was on
// screen at that moment.
class boites_enregistrees : public boites_message {
public:
    struct boite {
        bool erreur;
        QString texte;
        bool fenetre_visible;
    };
    std::vector<boite> vues;

    void erreur(const QString& texte) override { vues.push_back({true, texte, fenetre_a_l_ecran()}); }
    void information(const QString& texte) override {
        vues.push_back({false, texte, fenetre_a_l_ecran()});
    }
    // Questions asked, each answered from the script, "Non" when the script
    // is empty.
    std::vector<QString> questions;
    std::deque<reponse> reponses;
    reponse question(const QString& texte, bool, reponse) override {
        questions.push_back(texte);
        if (reponses.empty()) return reponse::non;
        const reponse r = reponses.front();
        reponses.pop_front();
        return r;
    }

    std::vector<QString> erreurs() const { return textes(true); }
    std::vector<QString> informations() const { return textes(false); }

private:
    static bool fenetre_a_l_ecran() {
        const auto fenetres = QApplication::topLevelWidgets();
        return std::any_of(fenetres.begin(), fenetres.end(), [](QWidget* w) { return w->isVisible(); });
    }
    std::vector<QString> textes(bool erreur) const {
        std::vector<QString> t;
        for (const boite& b : vues)
            if (b.erreur == erreur) t.push_back(b.texte);
        return t;
    }
};

// Answers the dialogs from a script: a name, or a null string for a cancel.
class dialogues_scriptes : public dialogues {
public:
    std::deque<QString> reponses;
    std::vector<dialogue_fichier> montres;

    void annuler() { reponses.push_back(QString()); }

    std::optional<QString> executer(const dialogue_fichier& d) override {
        montres.push_back(d);
        if (reponses.empty()) return std::nullopt;
        const QString r = reponses.front();
        reponses.pop_front();
        if (r.isNull()) return std::nullopt;
        return r;
    }
};

// A clock the test sets.
class horloge_scriptee : public horloge {
public:
    std::int32_t maintenant = 10 * 3600 * 1000;  // 10:00
    std::int32_t heure_ms() override { return maintenant; }
};

class FenetreTest : public ::testing::Test {
protected:
    boites_enregistrees boites;
    dialogues_scriptes fichiers;
    horloge_scriptee temps;
    std::unique_ptr<TForm1> fenetre;

    // Creates the window with these arguments (the program's name left out),
    // then shows it and waits until it is on screen.
    TForm1& ouvrir(const std::vector<std::string>& arguments = {}) {
        fenetre = std::make_unique<TForm1>(arguments, services_fenetre{boites, fichiers, temps});
        fenetre->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(fenetre.get()));
        return *fenetre;
    }

    etat_tavrin& etat() { return fenetre->etat(); }

    // Loads a file through "Charger image jpg".
    void charger_par_dialogue(const std::string& nom) {
        fichiers.reponses.push_back(QString::fromStdString(nom));
        cliquer(fenetre->Charger);
    }

    // A click on a button, then the events it leaves behind (layout of the
    // scroll bars, repaints) are handled.
    void cliquer(QPushButton* bouton) {
        QTest::mouseClick(bouton, Qt::LeftButton);
        QApplication::processEvents();
    }

    // The trace log as Memo1 shows it, one entry per line.
    QStringList memo() const { return fenetre->Memo1->toPlainText().split(u'\n'); }

    void TearDown() override {
        fenetre.reset();
        QApplication::processEvents();
    }
};

// Runs the body with the process's current directory set to dir.
class dans_dossier {
public:
    explicit dans_dossier(const QString& dir) : avant_(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~dans_dossier() { QDir::setCurrent(avant_); }

private:
    QString avant_;
};

}  // namespace tavrin::test
