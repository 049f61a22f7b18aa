#include "utavrin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/erreur.h"
#include "frame/coins.h"
#include "frame/fermeture.h"
#include "frame/trace.h"
#include "raster/formats.h"
#include "raster/jpeg.h"
#include "shell/commandes.h"
#include "shell/methodes.h"
#include "shell/progression_qt.h"

namespace tavrin {

QString texte_aide() {
    // One text for the catalogue, its lines separated by carriage returns.
    return QCoreApplication::translate(
        "Tavrin",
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
}

QString question_photo_chargee(const QString& nom) {
    return QCoreApplication::translate("Tavrin",
                                       "« %1 » est la photo chargée : l'enregistrer ici remplace la photo "
                                       "d'origine par le résultat.\rRemplacer la photo d'origine ?")
        .arg(nom);
}

QString question_remplacer(const QString& nom) {
    // Qt's own text, as its save dialog asks it, in Qt's translation.
    return QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?").arg(nom);
}

QRect cadre_initial_fenetre(QRect stocke, QRect disponible) {
    if (!disponible.isValid()) return stocke;
    QRect r(stocke.topLeft(), stocke.size().boundedTo(disponible.size()));
    if (r.right() > disponible.right()) r.moveRight(disponible.right());
    if (r.bottom() > disponible.bottom()) r.moveBottom(disponible.bottom());
    if (r.left() < disponible.left()) r.moveLeft(disponible.left());
    if (r.top() < disponible.top()) r.moveTop(disponible.top());
    return r;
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

// After a load: a picture the decoder had to mend in part is shown, and the
// user is told once.
void signaler_fichier_endommage(boites_message& boites, const jeu_images& j) {
    if (j.jpeg_endommage) boites.information(QString::fromUtf8(traduire(message_fichier_endommage)));
}

QString nom_affiche(const std::string& nom) { return QFile::decodeName(QByteArray::fromStdString(nom)); }

// A clock stopped at one time: a press handed to the tracing after the
// fact keeps the time at which it was made.
class horloge_arretee : public horloge {
public:
    explicit horloge_arretee(std::int32_t t) : t_(t) {}
    std::int32_t heure_ms() override { return t_; }

private:
    std::int32_t t_;
};

std::int32_t borne32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The one local picture file of a drop, or an empty name: a JPEG file by
// its name (any case), or a file of another format the program reads (by
// its name and its first bytes, as loading tells formats).
QString fichier_jpeg_depose(const QMimeData* m) {
    if (m == nullptr || !m->hasUrls()) return QString();
    const QList<QUrl> urls = m->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return QString();
    const QString nom = urls.front().toLocalFile();
    const QString ext = QFileInfo(nom).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return nom;
    // Only a regular file is opened (a pipe would wait for a writer).
    if (!extension_lue(ext) || !QFileInfo(nom).isFile()) return QString();
    QFile f(nom);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray debut = f.read(static_cast<qint64>(octets_signature));
    const format_image format =
        reconnaitre_format(reinterpret_cast<const std::uint8_t*>(debut.constData()), static_cast<std::size_t>(debut.size()));
    return format != format_image::inconnu ? nom : QString();
}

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
    tenir_dans_l_ecran();
    setAcceptDrops(true);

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

    // Label5 names the quick save's file, which keeps its name in every language.
    Label1 = new QLabel(tr("puis marquer les côtés dans le sens horaire "), client_);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 48, 205, 13);

    // Buttons and the memo in stored order, which is also their tab order.
    // Their captions are translated where shown; an English caption fits
    // the stored size of its button.
    static const bouton_stocke boutons[] = {
        {&TForm1::Fermer, "Fermer", 856, 16, 75, 25, QT_TR_NOOP("Fermer"), true, false, &TForm1::FermerClick},
        {&TForm1::Enregistrer, "Enregistrer", 632, 16, 97, 25, QT_TR_NOOP("Enregistrer rapide"), true, false,
         &TForm1::EnregistrerClick},
        {&TForm1::Charger, "Charger", 8, 16, 113, 25, QT_TR_NOOP("Charger image jpg"), true, false,
         &TForm1::ChargerClick},
        {&TForm1::Enregistrer_sous, "Enregistrer_sous", 736, 16, 97, 25, QT_TR_NOOP("Enregistrer sous ..."), true,
         false, &TForm1::Enregistrer_sousClick},
        {&TForm1::Redresser, "Redresser", 336, 72, 97, 25, QT_TR_NOOP("Redresser1"), false, true, nullptr},
        {nullptr, "Memo1", 744, 120, 137, 203, nullptr, false, false, nullptr},
        {&TForm1::Aide, "Aide", 248, 16, 161, 25, QT_TR_NOOP("Aide pour redressage manuel"), true, false,
         &TForm1::AideClick},
        {&TForm1::Recharger, "Recharger", 136, 16, 89, 25, QT_TR_NOOP("Recharger"), true, false,
         &TForm1::RechargerClick},
        {&TForm1::Recadrer, "Recadrer", 544, 72, 73, 25, QT_TR_NOOP("Recadrer"), false, false,
         &TForm1::RecadrerClick},
        {&TForm1::Revenir, "Revenir", 544, 99, 73, 20, QT_TR_NOOP("Revenir"), false, false, &TForm1::RevenirClick},
        {&TForm1::redresser2, "redresser2", 440, 72, 97, 25, QT_TR_NOOP("Redresser2"), false, true, nullptr},
        {&TForm1::Redresser3, "Redresser3", 248, 72, 97, 25, QT_TR_NOOP("Redresser3"), false, true, nullptr},
        {&TForm1::Redresser4, "Redresser4", 432, 16, 97, 25, QT_TR_NOOP("Redresser"), true, true, nullptr},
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
            auto* bouton = new QPushButton(tr(b.legende), client_);
            // No default or cancel button: Return and Escape start nothing.
            bouton->setAutoDefault(false);
            bouton->setDefault(false);
            bouton->setFocusPolicy(Qt::StrongFocus);
            if (b.gras) bouton->setFont(police(11, true));
            if (b.clic) connect(bouton, &QPushButton::clicked, this, b.clic);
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
    // "Proportions réelles": straightening method 4, in the free space right
    // of "Fermer"; in the tab order after "Redresser".
    Proportions = new QPushButton(tr("Proportions réelles"), client_);
    Proportions->setObjectName(QStringLiteral("Proportions"));
    Proportions->setAutoDefault(false);
    Proportions->setDefault(false);
    Proportions->setFocusPolicy(Qt::StrongFocus);
    Proportions->setFont(police(11, true));
    Proportions->setGeometry(940, 16, 129, 25);
    setTabOrder(Redresser4, Proportions);
    // Each straightening button starts its method, found by its name in the
    // method table (the hidden ones too: they are wired all the same, though
    // the user cannot click them).
    // A method without a button is the command line's alone.
    for (const methode_redressement& m : methodes_redressement()) {
        if (!m.bouton) continue;
        auto* bouton = client_->findChild<QPushButton*>(QString::fromLatin1(m.bouton), Qt::FindDirectChildrenOnly);
        if (!bouton) continue;
        const int numero = m.numero;
        connect(bouton, &QPushButton::clicked, this, [this, numero] { lancer_redressement(numero); });
    }
    Fermer->setFocus();

    // Free space left of "(image-modifiée.jpg)": where the last save went
    // (and why no frame was found).
    etat_enregistrement_ = new QLabel(client_);
    etat_enregistrement_->setObjectName(QStringLiteral("etat_enregistrement"));
    etat_enregistrement_->setGeometry(228, 44, 396, 16);
    etat_enregistrement_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    etat_enregistrement_->setVisible(false);

    // The magnifier lies over the visible part of the client area.
    loupe_ = new loupe(defilement_->viewport());
    fin_loupe_ = new QTimer(this);
    fin_loupe_->setSingleShot(true);
    fin_loupe_->setInterval(1500);
    connect(fin_loupe_, &QTimer::timeout, this, &TForm1::cacher_loupe);

    construire_trouver_cadre();
    creer_raccourcis();
    actualiser_defilement();
}

void TForm1::creer_raccourcis() {
    const auto bouton = [this](QKeySequence touches, QPushButton* b) {
        auto* r = new QShortcut(touches, this);
        connect(r, &QShortcut::activated, b, &QPushButton::click);
    };
    bouton(QKeySequence(Qt::CTRL | Qt::Key_O), Charger);
    bouton(QKeySequence(Qt::CTRL | Qt::Key_S), Enregistrer);
    bouton(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), Enregistrer_sous);
    bouton(QKeySequence(Qt::Key_F5), Recharger);
    bouton(QKeySequence(Qt::CTRL | Qt::Key_R), Redresser4);
    bouton(QKeySequence(Qt::Key_F1), Aide);
    bouton(QKeySequence(Qt::CTRL | Qt::Key_Q), Fermer);
    raccourci_annuler_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(raccourci_annuler_, &QShortcut::activated, this, &TForm1::annuler);
    auto* echap = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(echap, &QShortcut::activated, this, &TForm1::abandonner);
    // The arrows move the grabbed corner; they are live only while there is
    // one, and otherwise scroll as usual.
    struct fleche {
        Qt::Key touche;
        int dx, dy;
    };
    for (const fleche& f : {fleche{Qt::Key_Left, -1, 0}, fleche{Qt::Key_Right, 1, 0}, fleche{Qt::Key_Up, 0, -1},
                            fleche{Qt::Key_Down, 0, 1}}) {
        for (const int pas : {1, 10}) {
            const QKeySequence touches(pas == 1 ? QKeyCombination(f.touche) : QKeyCombination(Qt::SHIFT, f.touche));
            auto* r = new QShortcut(touches, this);
            r->setAutoRepeat(true);
            r->setEnabled(false);
            const int dx = f.dx * pas, dy = f.dy * pas;
            connect(r, &QShortcut::activated, this, [this, dx, dy] { pousser_coin(dx, dy); });
            fleches_.push_back(r);
        }
    }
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
// stored outer size (within the screen), unless it has already been resized.
void TForm1::ajuster_au_cadre() {
    const QSize cadre = frameGeometry().size();
    const QSize interieur = size();
    const int dw = cadre.width() - interieur.width();
    const int dh = cadre.height() - interieur.height();
    if (dw <= 0 && dh <= 0) return;
    cadre_ajuste_ = true;
    if (interieur != taille_client_initiale_) return;
    largeur_client_reference_ = largeur_fenetre_initiale - dw;
    tenir_dans_l_ecran(dw, dh);
}

// The stored outer size and position, reduced and moved as far as needed
// to lie within the screen's available area; dw, dh are the decorations'
// size when known. Scroll bars show what the smaller window cannot.
void TForm1::tenir_dans_l_ecran(int dw, int dh) {
    const QRect stocke(gauche_fenetre, haut_fenetre, largeur_fenetre_initiale, hauteur_fenetre_initiale);
    const QScreen* ecran = screen();
    const QRect voulu = ecran ? cadre_initial_fenetre(stocke, ecran->availableGeometry()) : stocke;
    resize(voulu.width() - dw, voulu.height() - dh);
    move(voulu.topLeft());
    taille_client_initiale_ = size();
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
    actualiser_cadre();
    actualiser_titre();
    actualiser_memo();
}

// The frame is shown over the picture whenever it is closed (not being
// traced), holds four corners and the picture is not straightened: the
// built-in frame at start-up, a traced frame, a frame kept across loads.
bool TForm1::cadre_modifiable() const {
    const magasin_cadre& c = etat_.cadre;
    const jeu_images& j = etat_.images;
    return !fige_ && j.prete() && j.echelle > 0 && c.nb_points >= 5 && !c.trace_en_cours && !c.redresse;
}

void TForm1::actualiser_cadre() {
    std::optional<coins_affichage> coins;
    if (cadre_modifiable()) {
        const magasin_cadre& c = etat_.cadre;
        const double e = etat_.images.echelle;
        coins = coins_affichage{};
        for (int k = 1; k <= 4; ++k)
            (*coins)[static_cast<std::size_t>(k - 1)] = QPointF(c.xp[k] * e, c.yp[k] * e);
    }
    Paintbox1->montrer_cadre(coins);
    actualiser_raccourcis();
}

void TForm1::actualiser_raccourcis() {
    const bool fleches = coin_saisi_ != 0 && cadre_modifiable();
    for (QShortcut* r : fleches_) r->setEnabled(fleches);
}

// The title names the picture shown.
void TForm1::actualiser_titre() {
    QString titre = QStringLiteral("Tavrin ");
    if (etat_.images.prete() && !etat_.nom_fichier.empty())
        titre = QStringLiteral("Tavrin - ") + QFileInfo(nom_affiche(etat_.nom_fichier)).fileName();
    if (windowTitle() != titre) setWindowTitle(titre);
}

void TForm1::montrer_loupe(QPoint pixel, QPoint souris) {
    const jeu_images& j = etat_.images;
    if (fige_ || !j.prete()) return;
    fin_loupe_->stop();
    loupe_->montrer(j.image, pixel, Paintbox1->mapTo(defilement_->viewport(), souris));
}

// The magnifier on the full-size pixel under a surface position.
void TForm1::montrer_loupe_sous(QPoint souris) {
    const double e = etat_.images.echelle;
    if (!etat_.images.prete() || !(e > 0)) return;
    montrer_loupe(QPoint(vers_pleine_taille(souris.x(), e), vers_pleine_taille(souris.y(), e)), souris);
}

void TForm1::cacher_loupe() {
    fin_loupe_->stop();
    loupe_->cacher();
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
    const bool charge = executer([&] {
        demarrer(etat_, arguments_, largeur_exterieure());
        return true;
    });
    if (charge) {
        signaler_fichier_endommage(services_.boites, etat_.images);
        trouver_a_l_ouverture();
    }
}

void TForm1::FermerClick() {
    if (!resultat_peut_etre_perdu()) return;
    jeu_images& j = etat_.images;
    for (table_lignes* t : {&j.lignes_aff, &j.lignes_img, &j.lignes_t1, &j.lignes_t2}) {
        t->clear();
        t->shrink_to_fit();
    }
    fermeture_acceptee_ = true;
    close();
    fermeture_acceptee_ = false;
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (!fermeture_acceptee_ && !resultat_peut_etre_perdu()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

bool TForm1::resultat_peut_etre_perdu() {
    if (!resultat_a_enregistrer_) return true;
    const QString question = QCoreApplication::translate("Tavrin", question_resultat);
    switch (services_.boites.question(question, true, reponse::oui)) {
    case reponse::oui: return enregistrer_sous();
    case reponse::non: return true;
    case reponse::annuler: break;
    }
    return false;
}

QString TForm1::dossier_photo() const {
    if (etat_.nom_fichier.empty()) return QString();
    const QFileInfo photo(nom_affiche(etat_.nom_fichier));
    return photo.absoluteDir().exists() ? photo.absolutePath() : QString();
}

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    if (!fichier_jpeg_depose(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    const QString nom = fichier_jpeg_depose(e->mimeData());
    if (nom.isEmpty()) return;
    e->acceptProposedAction();
    // Loaded once the drop is over, so that the program the file came from
    // is not kept waiting by the questions and the progress of the load.
    QTimer::singleShot(0, this, [this, nom] { charger_fichier(nom); });
}

void TForm1::AideClick() { services_.boites.information(texte_aide()); }

void TForm1::ChargerClick() {
    dialogue_fichier d = OpenDialog1;
    d.dossier = dossier_photo();
    const std::optional<QString> nom = services_.fichiers.executer(d);
    if (!nom) return;
    charger_fichier(*nom);
}

void TForm1::charger_fichier(const QString& nom) {
    if (!resultat_peut_etre_perdu()) return;
    const std::string local = nom_local(nom);
    const std::int32_t largeur = largeur_exterieure();
    cacher_loupe();
    const bool charge = executer([&] {
        en_fond(QString::fromUtf8(traduire(messages::chargement_en_cours)),
                [&](const rappel_progression& p) { charger(etat_, local, largeur, p); });
        return true;
    });
    if (charge) {
        resultat_a_enregistrer_ = false;
        signaler_fichier_endommage(services_.boites, etat_.images);
        trouver_a_l_ouverture();
    }
}

void TForm1::RechargerClick() {
    const std::int32_t largeur = largeur_exterieure();
    cacher_loupe();
    const bool charge = executer([&] {
        en_fond(QString::fromUtf8(traduire(messages::chargement_en_cours)),
                [&](const rappel_progression& p) { recharger(etat_, largeur, p); });
        return true;
    });
    if (charge) {
        resultat_a_enregistrer_ = false;
        signaler_fichier_endommage(services_.boites, etat_.images);
        trouver_a_l_ouverture();
    }
}

void TForm1::EnregistrerClick() {
    // Quick saves replace their own file without a question, but never the
    // photo that is loaded without one.
    const QString nom = QString::fromLatin1(nom_enregistrement_rapide);
    if (!remplacement_accepte(nom, false)) return;
    const bool fait = executer([&] {
        en_fond(QString::fromUtf8(traduire(messages::enregistrement_en_cours)),
                [&](const rappel_progression& p) { enregistrer(etat_, nom_enregistrement_rapide, p); });
        return false;
    });
    if (fait) {
        resultat_a_enregistrer_ = false;
        montrer_enregistrement(QDir::current().absoluteFilePath(nom));
    }
}

void TForm1::Enregistrer_sousClick() { enregistrer_sous(); }

bool TForm1::enregistrer_sous() {
    dialogue_fichier d = SaveDialog1;
    d.dossier = dossier_photo();
    if (!etat_.nom_fichier.empty()) d.nom_propose = QFileInfo(nom_affiche(etat_.nom_fichier)).fileName();
    const std::optional<QString> nom = services_.fichiers.executer(d);
    if (!nom) return false;
    const QString complet = avec_extension_defaut(*nom, SaveDialog1.extension_defaut);
    if (!remplacement_accepte(complet, true)) return false;
    const std::string local = nom_local(complet);
    const bool fait = executer([&] {
        en_fond(QString::fromUtf8(traduire(messages::enregistrement_en_cours)),
                [&](const rappel_progression& p) { enregistrer(etat_, local, p); });
        return false;
    });
    if (fait) {
        resultat_a_enregistrer_ = false;
        montrer_enregistrement(QFileInfo(complet).absoluteFilePath());
    }
    return fait;
}

// Before a save replaces an existing file: always a warning when the file
// is the photo loaded (the original would be lost), and Qt's usual question
// for any other file when demander_si_existe.
bool TForm1::remplacement_accepte(const QString& nom, bool demander_si_existe) {
    const QFileInfo cible(nom);
    if (!cible.exists()) return true;
    std::error_code ec;
    const bool photo = !etat_.nom_fichier.empty() &&
                       std::filesystem::equivalent(std::filesystem::path(nom_local(nom)),
                                                   std::filesystem::path(etat_.nom_fichier), ec) &&
                       !ec;
    if (photo) return services_.boites.question(question_photo_chargee(cible.fileName()), false, reponse::non) == reponse::oui;
    if (!demander_si_existe) return true;
    return services_.boites.question(question_remplacer(cible.fileName()), false, reponse::non) == reponse::oui;
}

// Where the last save went, in full, in the free space of the top row.
void TForm1::montrer_enregistrement(const QString& chemin) {
    const QString texte = tr("Enregistré : %1").arg(QDir::toNativeSeparators(chemin));
    etat_enregistrement_->setToolTip(texte);
    etat_enregistrement_->setText(
        etat_enregistrement_->fontMetrics().elidedText(texte, Qt::ElideMiddle, etat_enregistrement_->width()));
    etat_enregistrement_->setVisible(true);
}

// A trace in progress with four corners or more is closed first, as the
// double press would have closed it: straightening its display-pixel points
// as they stand would give nonsense.
void TForm1::fermer_trace_en_cours() {
    magasin_cadre& c = etat_.cadre;
    if (c.trace_en_cours && !c.redresse && c.nb_points >= 5)
        fermer_cadre(c, etat_.images, Paintbox1->toile(), etat_.journal);
}

// After a straightening, crop or revert: a result is shown that has not
// been saved; the corner moves of the frame are behind us.
void TForm1::apres_resultat(bool fait) {
    geste_ = geste::aucun;
    cacher_loupe();
    if (!fait) return;
    resultat_a_enregistrer_ = true;
    mouvements_.clear();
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
            fermer_trace_en_cours();
            suivi_progression suivi(this, QString::fromUtf8(traduire(messages::redressement_en_cours)),
                                    delai_progression_ms_);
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
        apres_resultat(false);
        return;
    }
    if (fait && refuse) services_.boites.information(QString::fromUtf8(traduire(messages::cadre_absent)));
    apres_resultat(fait && !refuse);
}


void TForm1::RecadrerClick() {
    apres_resultat(executer([&] {
        recadrer(etat_);
        return true;
    }));
}

void TForm1::RevenirClick() {
    apres_resultat(executer([&] {
        revenir(etat_);
        return true;
    }));
}

// ---- the mouse on the tracing surface -------------------------------------------

void TForm1::Image1MouseDown(int x, int y) {
    if (geste_ != geste::aucun) return;  // another button while one is held
    if (cadre_modifiable()) {
        const int k = coin_proche(etat_.cadre, etat_.images.echelle, x, y);
        if (k != 0) {
            // A corner: what the press is becomes known with the next moves.
            geste_ = geste::appui_sur_coin;
            appui_ = QPoint(x, y);
            t_appui_ = services_.temps.heure_ms();
            coin_appui_ = k;
            return;
        }
    }
    appui_trace(x, y, services_.temps);
}

void TForm1::appui_trace(int x, int y, horloge& h) {
    const magasin_cadre avant = etat_.cadre;
    executer([&] {
        appui_souris(etat_.cadre, etat_.images, Paintbox1->toile(), h, etat_.journal, x, y);
        return false;
    });
    const magasin_cadre& c = etat_.cadre;
    if (!avant.trace_en_cours && c.trace_en_cours) {
        // A new trace: Escape brings back the frame as it was before it.
        cadre_avant_trace_ = avant;
        mouvements_.clear();
        coin_saisi_ = 0;
        actualiser_raccourcis();
    }
    if (c.trace_en_cours)
        montrer_loupe_sous(QPoint(x, y));
    else
        cacher_loupe();
}

void TForm1::Image1MouseMove(int x, int y) {
    magasin_cadre& c = etat_.cadre;
    if (geste_ == geste::appui_sur_coin) {
        const std::int64_t distance = std::abs(static_cast<std::int64_t>(x) - appui_.x()) +
                                      std::abs(static_cast<std::int64_t>(y) - appui_.y());
        if (distance <= distance_acceptation) return;
        geste_ = geste::glisser_coin;
        coin_saisi_ = coin_appui_;
        x_depart_ = c.xp[coin_saisi_];
        y_depart_ = c.yp[coin_saisi_];
        mouvements_.push_back({coin_saisi_, x_depart_, y_depart_});
        // The closing's outline would go on showing the corner where it was.
        Paintbox1->calque().effacer();
    }
    if (geste_ == geste::glisser_coin) {
        // The corner keeps its offset from the mouse: it moves by the mouse's
        // way in full-size pixels.
        const double e = etat_.images.echelle;
        c.xp[coin_saisi_] = borne32(static_cast<std::int64_t>(x_depart_) + vers_pleine_taille(x - appui_.x(), e));
        c.yp[coin_saisi_] = borne32(static_cast<std::int64_t>(y_depart_) + vers_pleine_taille(y - appui_.y(), e));
        actualiser_images(false);
        montrer_loupe(QPoint(c.xp[coin_saisi_], c.yp[coin_saisi_]), QPoint(x, y));
        return;
    }
    executer([&] {
        deplacement_souris(c, etat_.images, Paintbox1->toile(), etat_.journal, x, y);
        return false;
    });
    if (c.trace_en_cours) montrer_loupe_sous(QPoint(x, y));
}

void TForm1::Image1MouseUp(int x, int y) {
    magasin_cadre& c = etat_.cadre;
    if (geste_ == geste::glisser_coin) {
        geste_ = geste::aucun;
        const int k = coin_saisi_;
        executer([&] {
            deplacer_coin(c, etat_.journal, k, c.xp[k], c.yp[k]);
            return false;
        });
        cacher_loupe();
        return;
    }
    if (geste_ == geste::appui_sur_coin) {
        // No drag: the press and this release are the tracing's, as if the
        // press had gone to it at once, at the time it was made.
        geste_ = geste::aucun;
        horloge_arretee h(t_appui_);
        appui_trace(appui_.x(), appui_.y(), h);
    }
    executer([&] {
        relachement_souris(c, etat_.images, Paintbox1->toile(), etat_.journal, x, y);
        return false;
    });
}

// ---- corrections from the keyboard --------------------------------------------------

void TForm1::annuler() {
    if (geste_ != geste::aucun) return;
    magasin_cadre& c = etat_.cadre;
    if (c.trace_en_cours) {
        Paintbox1->calque().effacer();
        if (!retirer_dernier_point(c, Paintbox1->toile())) {
            // Only the first point was placed: nothing is left of the trace.
            abandonner();
            return;
        }
        actualiser_images(false);
        montrer_loupe_sous(QPoint(c.x_ancre, c.y_ancre));
        return;
    }
    if (mouvements_.empty() || !cadre_modifiable()) return;
    const mouvement_coin m = mouvements_.back();
    mouvements_.pop_back();
    if (m.coin == 0) {
        remettre_cadre_avant_trouve();
        return;
    }
    coin_saisi_ = m.coin;
    Paintbox1->calque().effacer();
    executer([&] {
        deplacer_coin(c, etat_.journal, m.coin, m.x, m.y);
        return false;
    });
}

void TForm1::abandonner() {
    magasin_cadre& c = etat_.cadre;
    if (geste_ == geste::glisser_coin) {
        // The corner goes back where the drag took it from.
        c.xp[coin_saisi_] = x_depart_;
        c.yp[coin_saisi_] = y_depart_;
        mouvements_.pop_back();
    }
    if (geste_ != geste::aucun) {
        geste_ = geste::aucun;
        cacher_loupe();
        actualiser_images(false);
        return;
    }
    if (!c.trace_en_cours) return;
    // The trace is dropped and the frame from before it comes back; the
    // time of the last press stays, as the tracing knows it.
    c.xp = cadre_avant_trace_.xp;
    c.yp = cadre_avant_trace_.yp;
    c.nb_points = cadre_avant_trace_.nb_points;
    c.trace_en_cours = false;
    Paintbox1->calque().effacer();
    cacher_loupe();
    actualiser_images(false);
}

void TForm1::pousser_coin(int dx, int dy) {
    if (geste_ != geste::aucun || coin_saisi_ == 0 || !cadre_modifiable()) return;
    magasin_cadre& c = etat_.cadre;
    const int k = coin_saisi_;
    mouvements_.push_back({k, c.xp[k], c.yp[k]});
    Paintbox1->calque().effacer();
    executer([&] {
        deplacer_coin(c, etat_.journal, k, borne32(static_cast<std::int64_t>(c.xp[k]) + dx),
                      borne32(static_cast<std::int64_t>(c.yp[k]) + dy));
        return false;
    });
    montrer_loupe(QPoint(c.xp[k], c.yp[k]), Paintbox1->mapFromGlobal(QCursor::pos()));
    // The magnifier stays a moment after the last key.
    fin_loupe_->start();
}
