#include "utavrin.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <QEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

#include "common/erreur.h"
#include "frame/trace.h"
#include "shell/commandes.h"
#include "shell/methodes.h"
#include "shell/progression_qt.h"

namespace tavrin {

QString texte_aide() {
    static const char* const lignes[] = {
        "Dessinez à main levée le cadre polygonal qui deviendra un rectangle.",
        "Commencer par le coin haut-gauche, tourner dans le sens horaire,",
        "Et terminer par un double clic sur le premier point.",
        "",
        "Puis cliquer sur Redresser.",
        "On peut ensuite enregistrer le résultat sous le nom image-modifiée.jpg (Enregistrer rapide)",
        "ou choisir le nom (Enregistrer sous...).",
        "",
        "Si l'image est trop grande pour être affichée en entier, vous travaillez sur une copie "
        "réduite ;",
        "L'image en vraie grandeur est en dessous, et c'est bien celle-ci qui sera enregistée.",
    };
    QStringList texte;
    for (const char* l : lignes) texte << QString::fromUtf8(l);
    return texte.join(u'\r');
}

}  // namespace tavrin

using namespace tavrin;

namespace {

// The window's font and the fonts of the controls that differ from it.
// "MS Sans Serif" is looked for first; on systems without it Qt takes the
// first of the substitutes that exists. The stored sizes of the labels and
// buttons fit captions in MS Sans Serif, which is narrower than its
// substitutes at the same height: a 90 % width keeps the captions within
// their controls.
constexpr const char* police_fenetre = "MS Sans Serif";

QFont police(int hauteur_pixels, bool gras) {
    QFont f(QString::fromLatin1(police_fenetre));
    f.setPixelSize(hauteur_pixels);
    f.setWeight(gras ? QFont::Bold : QFont::Normal);
    f.setStretch(90);
    return f;
}

struct bouton_stocke {
    QPushButton* TForm1::*membre;
    const char* nom;
    int gauche, haut, largeur, hauteur;
    const char* legende;
    bool visible, gras;
    void (TForm1::*clic)();
};

// What the display copy and the full-size picture are made of, to tell
// whether a command that failed has replaced them anyway.
struct instantane {
    const std::uint8_t* aff;
    std::int32_t larg_aff, haut_aff;
    const std::uint8_t* img2;
    std::int32_t larg2, haut2;
    bool operator==(const instantane&) const = default;
};

instantane prendre(const jeu_images& j) {
    return {j.affichage.donnees(), j.affichage.largeur(), j.affichage.hauteur(),
            j.image2().donnees(), j.image2().largeur(), j.image2().hauteur()};
}

bool memes_pixels(const raster& a, const raster& b) {
    return a.largeur() == b.largeur() && a.hauteur() == b.hauteur() &&
           (a.vide() || std::memcmp(a.donnees(), b.donnees(), a.taille_octets()) == 0);
}

std::string nom_local(const QString& nom) { return QFile::encodeName(nom).toStdString(); }

}  // namespace

TForm1::TForm1(const std::vector<std::string>& arguments, services_fenetre services, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(open_dialog1()),
      SaveDialog1(save_dialog1()),
      services_(services),
      arguments_(arguments) {
    construire();
    // The trace log writes reals with the decimal separator of the user's
    // locale; a separator that is not one byte falls back to the full stop.
    const QString point = QLocale::system().decimalPoint();
    etat_.journal.separateur =
        (point.size() == 1 && point[0].unicode() < 0x80) ? static_cast<char>(point[0].unicode()) : '.';
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::construire() {
    static const bool substitutions = [] {
        QFont::insertSubstitutions(QString::fromLatin1(police_fenetre),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substitutions;

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tavrin "));
    setFont(police(11, false));
    move(gauche_fenetre, haut_fenetre);
    resize(largeur_fenetre_initiale, hauteur_fenetre_initiale);

    // The whole client area scrolls; the controls keep their stored
    // positions relative to it whatever the window's size.
    auto* disposition = new QVBoxLayout(this);
    disposition->setContentsMargins(0, 0, 0, 0);
    defilement_ = new QScrollArea(this);
    defilement_->setObjectName(QStringLiteral("defilement"));
    defilement_->setFrameShape(QFrame::NoFrame);
    defilement_->setFocusPolicy(Qt::NoFocus);
    defilement_->setWidgetResizable(true);
    disposition->addWidget(defilement_);
    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("client"));
    client_->setBackgroundRole(QPalette::Button);
    client_->setAutoFillBackground(true);
    defilement_->setWidget(client_);

    // Stored order: among the pictures, the paint box and the labels a later
    // control lies above an earlier one; the buttons and the memo, created
    // after them, lie above all of these.
    Image1 = new controle_image(client_,
                                [this]() -> const raster* { return fige_ ? nullptr : &etat_.images.affichage; });
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 65, 1065, 571);

    Image2 = new controle_image(client_,
                                [this]() -> const raster* { return fige_ ? nullptr : &etat_.images.image2(); });
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(0, 784, 1073, 358);
    Image2->setVisible(false);

    // The tracing surface lies exactly over the display copy (left 8, like
    // Image1), so that a click records the display-copy pixel under the mouse.
    Paintbox1 = new surface_trace(client_, QSize(1065, 720));
    Paintbox1->setObjectName(QStringLiteral("Paintbox1"));
    Paintbox1->move(8, 65);
    Paintbox1->setFont(police(13, false));
    connect(Paintbox1, &surface_trace::appui, this, &TForm1::Image1MouseDown);
    connect(Paintbox1, &surface_trace::deplacement, this, &TForm1::Image1MouseMove);
    connect(Paintbox1, &surface_trace::relachement, this, &TForm1::Image1MouseUp);

    Label5 = new QLabel(QString::fromUtf8("(image-modifiée.jpg)"), client_);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(632, 40, 93, 13);

    Label1 = new QLabel(QString::fromUtf8("puis marquer les côtés dans le sens horaire "), client_);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 48, 205, 13);

    // Buttons and the memo in stored order, which is also their tab order.
    static const bouton_stocke boutons[] = {
        {&TForm1::Fermer, "Fermer", 856, 16, 75, 25, "Fermer", true, false, &TForm1::FermerClick},
        {&TForm1::Enregistrer, "Enregistrer", 632, 16, 97, 25, "Enregistrer rapide", true, false,
         &TForm1::EnregistrerClick},
        {&TForm1::Charger, "Charger", 8, 16, 113, 25, "Charger image jpg", true, false,
         &TForm1::ChargerClick},
        {&TForm1::Enregistrer_sous, "Enregistrer_sous", 736, 16, 97, 25, "Enregistrer sous ...", true,
         false, &TForm1::Enregistrer_sousClick},
        {&TForm1::Redresser, "Redresser", 336, 72, 97, 25, "Redresser1", false, true,
         &TForm1::RedresserClick},
        {nullptr, "Memo1", 744, 120, 137, 203, nullptr, false, false, nullptr},
        {&TForm1::Aide, "Aide", 248, 16, 161, 25, "Aide pour redressage manuel", true, false,
         &TForm1::AideClick},
        {&TForm1::Recharger, "Recharger", 136, 16, 89, 25, "Recharger", true, false,
         &TForm1::RechargerClick},
        {&TForm1::Recadrer, "Recadrer", 544, 72, 73, 25, "Recadrer", false, false,
         &TForm1::RecadrerClick},
        {&TForm1::Revenir, "Revenir", 544, 99, 73, 20, "Revenir", false, false, &TForm1::RevenirClick},
        {&TForm1::redresser2, "redresser2", 440, 72, 97, 25, "Redresser2", false, true,
         &TForm1::Redresser2Click},
        {&TForm1::Redresser3, "Redresser3", 248, 72, 97, 25, "Redresser3", false, true,
         &TForm1::Redresser3Click},
        {&TForm1::Redresser4, "Redresser4", 432, 16, 97, 25, "Redresser", true, true,
         &TForm1::Redresser4Click},
    };
    QWidget* precedent = nullptr;
    for (const bouton_stocke& b : boutons) {
        QWidget* w;
        if (b.membre == nullptr) {
            Memo1 = new QPlainTextEdit(client_);
            Memo1->setReadOnly(true);
            // One empty line to start with, as the trace log.
            Memo1->setPlainText(QString());
            w = Memo1;
        } else {
            auto* bouton = new QPushButton(QString::fromUtf8(b.legende), client_);
            // No default or cancel button: Return and Escape start nothing.
            bouton->setAutoDefault(false);
            bouton->setDefault(false);
            bouton->setFocusPolicy(Qt::StrongFocus);
            if (b.gras) bouton->setFont(police(11, true));
            connect(bouton, &QPushButton::clicked, this, b.clic);
            this->*(b.membre) = bouton;
            w = bouton;
        }
        w->setObjectName(QString::fromLatin1(b.nom));
        w->setGeometry(b.gauche, b.haut, b.largeur, b.hauteur);
        // Hidden controls are never shown: they can be neither clicked nor
        // focused.
        w->setVisible(b.visible);
        if (precedent != nullptr) setTabOrder(precedent, w);
        precedent = w;
    }
    Fermer->setFocus();
    actualiser_defilement();
}

std::int32_t TForm1::largeur_exterieure() const {
    const int client = width();
    if (client == largeur_client_reference_) return largeur_fenetre_initiale;
    const int exterieure = frameGeometry().width();
    if (exterieure > client) return exterieure;
    // Decorations unknown: they keep their width when the window is resized.
    return largeur_fenetre_initiale + (client - largeur_client_reference_);
}

bool TForm1::event(QEvent* e) {
    const bool resultat = QWidget::event(e);
    if (!cadre_ajuste_ && isVisible() &&
        (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
        ajuster_au_cadre();
    }
    return resultat;
}

// Once the window manager's decorations are known, gives the window its
// stored outer size, unless it has already been resized.
void TForm1::ajuster_au_cadre() {
    const QSize cadre = frameGeometry().size();
    const QSize interieur = size();
    const int dw = cadre.width() - interieur.width();
    const int dh = cadre.height() - interieur.height();
    if (dw <= 0 && dh <= 0) return;
    cadre_ajuste_ = true;
    if (interieur != QSize(largeur_client_reference_, hauteur_fenetre_initiale)) return;
    largeur_client_reference_ = largeur_fenetre_initiale - dw;
    resize(largeur_fenetre_initiale - dw, hauteur_fenetre_initiale - dh);
}

// ---- the edge of every handler ----------------------------------------------------

// Runs a command: whatever it raises is caught, the controls are brought up
// to date with the state (before any message box runs its own event loop and
// repaints them), then the error is shown and the command is over. The
// command returns whether it gave the display copy a new picture.
template <typename F>
bool TForm1::executer(F&& commande) {
    const instantane avant = prendre(etat_.images);
    QString message;
    bool repeint = false;
    bool echec = false;
    try {
        repeint = commande();
    } catch (...) {
        echec = true;
        message = message_erreur(std::current_exception());
    }
    if (!(prendre(etat_.images) == avant)) repeint = true;
    actualiser_images(repeint);
    if (echec) {
        services_.boites.erreur(texte_erreur(message));
        return false;
    }
    return true;
}

// Runs travail(progression) on a worker thread, which alone touches the
// state until it ends, while this thread keeps the window painted and shows
// the progress dialog; user input waits until the end. What travail raises
// is raised again here, as if it had run on this thread.
template <typename F>
void TForm1::en_fond(const QString& texte, F&& travail) {
    suivi_progression suivi(this, texte, delai_progression_ms_);
    std::atomic<std::int64_t> faites{0}, total{0};
    const rappel_progression progression = [&](std::int64_t f, std::int64_t t) {
        total.store(t, std::memory_order_relaxed);
        faites.store(f, std::memory_order_relaxed);
    };
    std::mutex m;
    std::condition_variable cv;
    bool fini = false;
    std::exception_ptr echec;

    figer_images(true);
    std::thread fil;
    try {
        fil = std::thread([&] {
            try {
                travail(progression);
            } catch (...) {
                echec = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> verrou(m);
                fini = true;
            }
            cv.notify_one();
        });
    } catch (...) {
        // No thread to be had: the work runs here, the window waiting.
        figer_images(false);
        travail(rappel_progression{});
        return;
    }
    for (bool premier = true;; premier = false) {
        {
            std::unique_lock<std::mutex> verrou(m);
            if (!premier && cv.wait_for(verrou, std::chrono::milliseconds(15), [&] { return fini; })) break;
        }
        try {
            suivi.avancer(faites.load(std::memory_order_relaxed), total.load(std::memory_order_relaxed));
        } catch (...) {
            // The display failing must not stop the wait for the worker.
        }
    }
    fil.join();
    figer_images(false);
    if (echec) std::rethrow_exception(echec);
}

// Shows the scroller's still image over it while fige, so that painting
// reads nothing from the state.
void TForm1::figer_images(bool fige) {
    QWidget* vue = defilement_->viewport();
    if (fige) {
        const QPixmap image = vue->grab();
        fige_ = true;
        if (instantane_ == nullptr) {
            instantane_ = new QLabel(vue);
            instantane_->setObjectName(QStringLiteral("instantane"));
        }
        instantane_->setPixmap(image);
        instantane_->setGeometry(QRect(QPoint(0, 0), image.size() / image.devicePixelRatio()));
        instantane_->raise();
        instantane_->show();
    } else {
        fige_ = false;
        if (instantane_ != nullptr) {
            instantane_->hide();
            instantane_->clear();
        }
    }
}

void TForm1::actualiser_images(bool repeindre_image1) {
    jeu_images& j = etat_.images;
    if (repeindre_image1) {
        // A new picture in Image1 wipes the lines drawn over it.
        Paintbox1->calque().effacer();
        Image1->actualiser();
        Image2->actualiser();
    }
    Image2->setVisible(j.image2_visible && !j.image2().vide());
    actualiser_defilement();
    Paintbox1->montrer_modifications();
    actualiser_memo();
}

// Appends the trace-log lines written since the last call, each as a new
// line of the memo after the empty one it starts with.
void TForm1::actualiser_memo() {
    const auto& lignes = etat_.journal.lignes;
    if (lignes_memo_ >= lignes.size()) return;
    QTextCursor curseur(Memo1->document());
    curseur.movePosition(QTextCursor::End);
    for (; lignes_memo_ < lignes.size(); ++lignes_memo_) {
        curseur.insertBlock();
        curseur.insertText(QString::fromStdString(lignes[lignes_memo_]));
    }
}

// Scroll range: the extent of the visible controls. The scroll bars appear
// when it goes beyond the client area.
void TForm1::actualiser_defilement() {
    QSize etendue(0, 0);
    for (QObject* o : client_->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isHidden()) continue;
        const QRect g = w->geometry();
        etendue = etendue.expandedTo(QSize(g.x() + g.width(), g.y() + g.height()));
    }
    client_->setMinimumSize(etendue);
}

// ---- handlers -------------------------------------------------------------------------

void TForm1::FormCreate() {
    executer([&] {
        demarrer(etat_, arguments_, largeur_exterieure());
        return true;
    });
}

void TForm1::FermerClick() {
    jeu_images& j = etat_.images;
    for (table_lignes* t : {&j.lignes_aff, &j.lignes_img, &j.lignes_t1, &j.lignes_t2}) {
        t->clear();
        t->shrink_to_fit();
    }
    close();
}

void TForm1::AideClick() { services_.boites.information(texte_aide()); }

void TForm1::ChargerClick() {
    const std::optional<QString> nom = services_.fichiers.executer(OpenDialog1);
    if (!nom) return;
    const std::string local = nom_local(*nom);
    const std::int32_t largeur = largeur_exterieure();
    executer([&] {
        en_fond(QString::fromUtf8(messages::chargement_en_cours),
                [&](const rappel_progression& p) { charger(etat_, local, largeur, p); });
        return true;
    });
}

void TForm1::RechargerClick() {
    const std::int32_t largeur = largeur_exterieure();
    executer([&] {
        en_fond(QString::fromUtf8(messages::chargement_en_cours),
                [&](const rappel_progression& p) { recharger(etat_, largeur, p); });
        return true;
    });
}

void TForm1::EnregistrerClick() {
    executer([&] {
        en_fond(QString::fromUtf8(messages::enregistrement_en_cours),
                [&](const rappel_progression& p) { enregistrer(etat_, nom_enregistrement_rapide, p); });
        return false;
    });
}

void TForm1::Enregistrer_sousClick() {
    const std::optional<QString> nom = services_.fichiers.executer(SaveDialog1);
    if (!nom) return;
    const QString complet = avec_extension_defaut(*nom, SaveDialog1.extension_defaut);
    const std::string local = nom_local(complet);
    executer([&] {
        en_fond(QString::fromUtf8(messages::enregistrement_en_cours),
                [&](const rappel_progression& p) { enregistrer(etat_, local, p); });
        return false;
    });
}

// Every straightening button: the method of that number in the method
// table, with the progress dialog (the window stays painted and shows how far
// the straightening has gone; clicks wait until it ends).
void TForm1::lancer_redressement(int numero) {
    const methode_redressement& m = *methode_numero(numero);
    // A method that draws on the display copy as it runs (the reference
    // trapezoid of method 3) leaves that figure there when it fails part-way:
    // Image1 then shows it, as a bitmap drawn into repaints. Its error is
    // held while the controls are brought up to date, then shown through the
    // same edge as every other error.
    const bool dessine = (m.garde & garde_affichage) != 0;
    bool refuse = false;
    std::exception_ptr echec;
    const bool fait = executer([&] {
        const raster avant = dessine ? etat_.images.affichage : raster();
        try {
            suivi_progression suivi(this, QString::fromUtf8(messages::redressement_en_cours), delai_progression_ms_);
            options_redressement options;
            options.boucle.progression = [&](std::int32_t faites, std::int32_t total) { suivi.avancer(faites, total); };
            refuse = !m.redresser(etat_, options);
            return !refuse;
        } catch (...) {
            if (!dessine) throw;
            echec = std::current_exception();
            return !memes_pixels(etat_.images.affichage, avant);
        }
    });
    if (echec) {
        executer([&]() -> bool { std::rethrow_exception(echec); });
        return;
    }
    if (fait && refuse) services_.boites.information(QString::fromUtf8(messages::cadre_absent));
}

void TForm1::Redresser4Click() { lancer_redressement(0); }

// The hidden commands: their buttons are never shown, so the user cannot
// start them; they are wired all the same, with the same progress dialog.
void TForm1::RedresserClick() { lancer_redressement(1); }
void TForm1::Redresser2Click() { lancer_redressement(2); }
void TForm1::Redresser3Click() { lancer_redressement(3); }

void TForm1::RecadrerClick() {
    executer([&] {
        recadrer(etat_);
        return true;
    });
}

void TForm1::RevenirClick() {
    executer([&] {
        revenir(etat_);
        return true;
    });
}

void TForm1::Image1MouseDown(int x, int y) {
    executer([&] {
        appui_souris(etat_.cadre, etat_.images, Paintbox1->toile(), services_.temps, etat_.journal, x, y);
        return false;
    });
}

void TForm1::Image1MouseMove(int x, int y) {
    executer([&] {
        deplacement_souris(etat_.cadre, etat_.images, Paintbox1->toile(), etat_.journal, x, y);
        return false;
    });
}

void TForm1::Image1MouseUp(int x, int y) {
    executer([&] {
        relachement_souris(etat_.cadre, etat_.images, Paintbox1->toile(), etat_.journal, x, y);
        return false;
    });
}
