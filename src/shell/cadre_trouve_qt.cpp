// "Trouver le cadre": the frame found on the photo's sheet becomes the frame
// in use, as if its corners had been moved there (logged, undone by
// Ctrl+Z); a refusal says why in the free space of the top row and leaves
// the frame as it was. "à l'ouverture" does the same after each load.

#include <new>

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

#include "common/erreur.h"
#include "detection/detection.h"
#include "frame/coins.h"
#include "frame/fermeture.h"
#include "utavrin.h"

using namespace tavrin;

namespace {

// Where "à l'ouverture" is remembered.
QSettings reglages() { return QSettings(QStringLiteral("tavrin"), QStringLiteral("tavrin")); }
const QString cle_ouverture = QStringLiteral("detection/a_l_ouverture");

}  // namespace

void TForm1::construire_trouver_cadre() {
    // Under "Proportions réelles", between the top row and the picture.
    TrouverCadre = new QPushButton(tr("Trouver le cadre"), client());
    TrouverCadre->setObjectName(QStringLiteral("TrouverCadre"));
    TrouverCadre->setAutoDefault(false);
    TrouverCadre->setDefault(false);
    // Out of the tab order of the stored buttons: Ctrl+T reaches it.
    TrouverCadre->setFocusPolicy(Qt::NoFocus);
    TrouverCadre->setGeometry(940, 43, 129, 21);
    TrouverCadre->setToolTip(tr("Place le cadre sur la feuille photographiée (Ctrl+T)"));
    connect(TrouverCadre, &QPushButton::clicked, this, &TForm1::TrouverCadreClick);

    TrouverOuverture = new QCheckBox(tr("à l'ouverture"), client());
    TrouverOuverture->setObjectName(QStringLiteral("TrouverOuverture"));
    TrouverOuverture->setFocusPolicy(Qt::NoFocus);
    TrouverOuverture->setGeometry(842, 44, 94, 19);
    TrouverOuverture->setToolTip(tr("Trouve le cadre de chaque photo chargée"));
    TrouverOuverture->setChecked(reglages().value(cle_ouverture, false).toBool());
    connect(TrouverOuverture, &QCheckBox::toggled, this, [](bool coche) { reglages().setValue(cle_ouverture, coche); });

    auto* raccourci = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(raccourci, &QShortcut::activated, TrouverCadre, &QPushButton::click);
}

void TForm1::trouver_a_l_ouverture() {
    if (!TrouverOuverture->isChecked()) return;
    // Once the picture just loaded has been painted.
    QTimer::singleShot(0, this, &TForm1::TrouverCadreClick);
}

void TForm1::montrer_refus_cadre(const QString& texte) {
    QLabel* l = etat_enregistrement();
    l->setToolTip(texte);
    l->setText(l->fontMetrics().elidedText(texte, Qt::ElideMiddle, l->width()));
    l->setVisible(true);
    refus_cadre_montre_ = true;
}

void TForm1::TrouverCadreClick() {
    magasin_cadre& c = etat_.cadre;
    const jeu_images& j = etat_.images;
    if (geste_ != geste::aucun || fige_ || !j.prete() || c.redresse) return;
    if (c.trace_en_cours) abandonner();
    cadre_trouve t;
    try {
        t = trouver_cadre(j.image);
    } catch (const std::bad_alloc&) {
        t.raison = messages::memoire_insuffisante;
    }
    if (!t.trouve) {
        montrer_refus_cadre(QString::fromStdString(message_cadre_introuvable(t.raison)));
        return;
    }
    if (refus_cadre_montre_) {
        etat_enregistrement()->setVisible(false);
        refus_cadre_montre_ = false;
    }
    // The frame it replaces, for Ctrl+Z.
    if (mouvements_.empty()) cadres_avant_trouve_.clear();
    cadres_avant_trouve_.push_back(c);
    mouvements_.push_back({0, 0, 0});
    const std::array<std::int32_t, 8> e = coins_entiers(t.coins);
    for (int k = 0; k < 4; ++k) {
        c.xp[static_cast<std::size_t>(k + 1)] = e[static_cast<std::size_t>(2 * k)];
        c.yp[static_cast<std::size_t>(k + 1)] = e[static_cast<std::size_t>(2 * k + 1)];
    }
    c.xp[5] = c.xp[1];
    c.yp[5] = c.yp[1];
    c.nb_points = 5;
    // In the order the straightening expects, as a closed trace.
    ordonner_coins(c, j.larg_img, j.haut_img, nullptr);
    etat_.journal.ajouter(ligne_cadre_trouve(t, etat_.journal.separateur));
    coin_saisi_ = 0;
    Paintbox1->calque().effacer();
    actualiser_images(false);
}

void TForm1::remettre_cadre_avant_trouve() {
    if (cadres_avant_trouve_.empty()) return;
    const magasin_cadre avant = cadres_avant_trouve_.back();
    cadres_avant_trouve_.pop_back();
    magasin_cadre& c = etat_.cadre;
    coin_saisi_ = 0;
    Paintbox1->calque().effacer();
    if (avant.nb_points >= 5 && !avant.trace_en_cours) {
        // Logged as corner moves are.
        for (int k = 1; k <= 4; ++k) deplacer_coin(c, etat_.journal, k, avant.xp[static_cast<std::size_t>(k)],
                                                   avant.yp[static_cast<std::size_t>(k)]);
        c.xp[5] = c.xp[1];
        c.yp[5] = c.yp[1];
    } else {
        c.xp = avant.xp;
        c.yp = avant.yp;
        c.nb_points = avant.nb_points;
    }
    actualiser_images(false);
}
