#pragma once
// TForm1, the main window: the controls of the stored layout and one handler
// per command. The handlers call the core's commands on the state the window
// owns and show what they raise.

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "shell/boites_qt.h"
#include "shell/dialogues_qt.h"
#include "shell/etat.h"
#include "shell/image_qt.h"
#include "shell/loupe_qt.h"
#include "shell/toile_qt.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QShortcut;
class QTimer;

namespace tavrin {

// What the window asks of the outside world; the program passes the real
// ones, the tests scripted ones.
struct services_fenetre {
    boites_message& boites;
    dialogues& fichiers;
    horloge& temps;
};

// Outer size and position of the window as stored.
inline constexpr int gauche_fenetre = 139;
inline constexpr int haut_fenetre = 161;
inline constexpr int hauteur_fenetre_initiale = 933;

// The ten lines of the help text, separated by carriage returns.
QString texte_aide();

// The question asked before a result that has not been saved is lost.
inline constexpr const char* question_resultat = QT_TRANSLATE_NOOP("Tavrin", "Enregistrer le résultat ?");

// The question asked before a save replaces the photo that is loaded.
QString question_photo_chargee(const QString& nom);
// Qt's own question before a save replaces an existing file, translated
// with Qt's dialogs.
QString question_remplacer(const QString& nom);

// The outer size and position the window opens with: the stored ones, made
// to fit within the screen's available area (decorations included) when
// the screen is too small.
QRect cadre_initial_fenetre(QRect stocke, QRect disponible);

}  // namespace tavrin

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its stored layout, then runs FormCreate with the
    // command-line arguments (the program's name left out): errors are shown
    // before the window appears.
    TForm1(const std::vector<std::string>& arguments, tavrin::services_fenetre services,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the stored layout.
    tavrin::controle_image* Image1 = nullptr;
    tavrin::controle_image* Image2 = nullptr;
    tavrin::surface_trace* Paintbox1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Fermer = nullptr;
    QPushButton* Enregistrer = nullptr;
    QPushButton* Charger = nullptr;
    QPushButton* Enregistrer_sous = nullptr;
    QPushButton* Redresser = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Aide = nullptr;
    QPushButton* Recharger = nullptr;
    QPushButton* Recadrer = nullptr;
    QPushButton* Revenir = nullptr;
    QPushButton* redresser2 = nullptr;
    QPushButton* Redresser3 = nullptr;
    QPushButton* Redresser4 = nullptr;
    // Not part of the stored layout: "Proportions réelles", in the free
    // space of the top row right of "Fermer".
    QPushButton* Proportions = nullptr;
    // Not part of the stored layout either, under "Proportions réelles":
    // "Trouver le cadre" (Ctrl+T) places the frame found on the photo's
    // sheet; "à l'ouverture", remembered between runs, does it for each
    // photo loaded.
    QPushButton* TrouverCadre = nullptr;
    QCheckBox* TrouverOuverture = nullptr;
    const tavrin::dialogue_fichier OpenDialog1;
    const tavrin::dialogue_fichier SaveDialog1;

    tavrin::etat_tavrin& etat() { return etat_; }
    // The client area's scroller and the widget that carries the controls.
    QScrollArea* defilement() const { return defilement_; }
    QWidget* client() const { return client_; }

    // The window's outer width F, which sets the display scale of the next
    // picture prepared: 1084 as stored until the user resizes the window,
    // whatever decorations the window manager adds.
    std::int32_t largeur_exterieure() const;

    // How long a straightening, a load or a save runs before its progress
    // dialog appears.
    void delai_progression(int ms) { delai_progression_ms_ = ms; }

    // The magnifier and the line that says where the last save went.
    tavrin::loupe* Loupe() const { return loupe_; }
    QLabel* etat_enregistrement() const { return etat_enregistrement_; }
    // Corner (1 to 4) the arrow keys move, 0 when none was grabbed.
    int coin_saisi() const { return coin_saisi_; }
    // A straightened, cropped or reverted picture not saved since.
    bool resultat_a_enregistrer() const { return resultat_a_enregistrer_; }
    // Loads a picture file as "Charger image jpg" does once its dialog has
    // returned the name (dropping a file on the window comes here).
    void charger_fichier(const QString& nom);

public slots:
    void FormCreate();
    void FermerClick();
    void AideClick();
    void ChargerClick();
    void RechargerClick();
    void EnregistrerClick();
    void Enregistrer_sousClick();
    void TrouverCadreClick();
    // Hidden buttons, wired but out of the user's reach.
    void RecadrerClick();
    void RevenirClick();
    // The tracing surface's mouse events, in its own coordinates.
    void Image1MouseDown(int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(int x, int y);
    // Ctrl+Z: the last point of a trace in progress, else the last corner
    // move or frame found (the frame before it comes back). Escape: abandons a trace in progress (the frame before it comes
    // back) or a corner drag.
    void annuler();
    void abandonner();
    // Arrow keys: the last grabbed corner by dx, dy full-size pixels.
    void pousser_coin(int dx, int dy);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void construire();
    template <typename F>
    bool executer(F&& commande);
    template <typename F>
    void en_fond(const QString& texte, F&& travail);
    void figer_images(bool fige);
    void actualiser_images(bool repeindre_image1);
    void actualiser_memo();
    void actualiser_defilement();
    void ajuster_au_cadre();
    void tenir_dans_l_ecran(int dw = 0, int dh = 0);
    void creer_raccourcis();
    // The frame search's controls (shell/cadre_trouve_qt.cpp), and the
    // search after a load when "à l'ouverture" is ticked.
    void construire_trouver_cadre();
    void trouver_a_l_ouverture();
    void montrer_refus_cadre(const QString& texte);
    void remettre_cadre_avant_trouve();
    // The overlays and the title, brought up to date with the state.
    void actualiser_cadre();
    void actualiser_titre();
    void actualiser_raccourcis();
    bool cadre_modifiable() const;
    // Shows the magnifier on a full-size pixel, away from the mouse at
    // surface position souris.
    void montrer_loupe(QPoint pixel, QPoint souris);
    void montrer_loupe_sous(QPoint souris);
    void cacher_loupe();
    // Straightening handlers: a trace in progress with four corners or more
    // is closed first, as a double press would.
    void fermer_trace_en_cours();
    void apres_resultat(bool fait);
    // Saves: the result's name through SaveDialog1; whether it was written.
    bool enregistrer_sous();
    bool remplacement_accepte(const QString& nom, bool demander_si_existe);
    void montrer_enregistrement(const QString& chemin);
    // Asks "Enregistrer le résultat ?" when a result would be lost; whether
    // to go on.
    bool resultat_peut_etre_perdu();
    QString dossier_photo() const;
    void appui_trace(int x, int y, tavrin::horloge& h);
    void lancer_redressement(int numero);

    tavrin::etat_tavrin etat_;
    tavrin::services_fenetre services_;
    std::vector<std::string> arguments_;
    QScrollArea* defilement_ = nullptr;
    QWidget* client_ = nullptr;
    std::size_t lignes_memo_ = 1;
    // Client width that goes with the stored outer width (1084 until the
    // window manager's decorations are known).
    int largeur_client_reference_ = tavrin::largeur_fenetre_initiale;
    bool cadre_ajuste_ = false;
    // Client size the window was given at start (the stored size, within
    // the screen); another one means the user has resized it.
    QSize taille_client_initiale_;
    int delai_progression_ms_ = 400;
    // While a command works on the state on another thread, the pictures are
    // shown from a still image of the scroller and never read from the state.
    bool fige_ = false;
    QLabel* instantane_ = nullptr;

    // Corner correction. A press near a corner of the closed frame waits:
    // a drag of more than 2 display pixels moves the corner, a release
    // without one is handed to the tracing as the press and release they
    // were.
    enum class geste { aucun, appui_sur_coin, glisser_coin };
    geste geste_ = geste::aucun;
    QPoint appui_;
    std::int32_t t_appui_ = 0;
    int coin_appui_ = 0;
    std::int32_t x_depart_ = 0, y_depart_ = 0;
    int coin_saisi_ = 0;
    // Corner positions before each move, for Ctrl+Z.
    struct mouvement_coin {
        int coin;
        std::int32_t x, y;
    };
    std::vector<mouvement_coin> mouvements_;
    // The frames a found frame replaced; a move of corner 0 among the corner
    // moves stands for the last of them (Ctrl+Z puts it back whole).
    std::vector<tavrin::magasin_cadre> cadres_avant_trouve_;
    bool refus_cadre_montre_ = false;
    // The frame store as it was when the trace in progress began (Escape).
    tavrin::magasin_cadre cadre_avant_trace_;

    bool resultat_a_enregistrer_ = false;
    bool fermeture_acceptee_ = false;
    tavrin::loupe* loupe_ = nullptr;
    QTimer* fin_loupe_ = nullptr;
    QLabel* etat_enregistrement_ = nullptr;
    std::vector<QShortcut*> fleches_;
    QShortcut* raccourci_annuler_ = nullptr;
};
