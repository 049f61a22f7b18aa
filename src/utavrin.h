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
#include "shell/toile_qt.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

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

public slots:
    void FormCreate();
    void FermerClick();
    void AideClick();
    void ChargerClick();
    void RechargerClick();
    void EnregistrerClick();
    void Enregistrer_sousClick();
    void Redresser4Click();
    // Hidden buttons, wired but out of the user's reach.
    void RedresserClick();
    void Redresser2Click();
    void Redresser3Click();
    void RecadrerClick();
    void RevenirClick();
    // The tracing surface's mouse events, in its own coordinates.
    void Image1MouseDown(int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(int x, int y);

protected:
    bool event(QEvent* e) override;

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
    int delai_progression_ms_ = 400;
    // While a command works on the state on another thread, the pictures are
    // shown from a still image of the scroller and never read from the state.
    bool fige_ = false;
    QLabel* instantane_ = nullptr;
};
