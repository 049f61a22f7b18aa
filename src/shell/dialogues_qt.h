#pragma once
// The open and save dialogs of the window (OpenDialog1, SaveDialog1). The
// window asks for a file name through an interface so that the tests can
// script the answers; the real dialogs are Qt's.

#include <optional>

#include <QString>

class QFileDialog;
class QWidget;

namespace tavrin {

// A file dialog as stored in the window's layout.
struct dialogue_fichier {
    QString nom;               // "OpenDialog1", "SaveDialog1"
    QString filtre;            // "Images jpg|*.jpg": description|pattern pairs
    QString extension_defaut;  // "jpg", or empty: added to a name typed without extension
    bool enregistrement = false;
    // Set by the window for each showing: the folder the dialog opens in,
    // and the name it proposes (both may be empty).
    QString dossier = {};
    QString nom_propose = {};
};

// The dialogs of the stored layout.
dialogue_fichier open_dialog1();
dialogue_fichier save_dialog1();

// The name with ".ext" appended when its last path component has no
// extension (no full stop) and ext is not empty; otherwise the name as is.
QString avec_extension_defaut(const QString& nom, const QString& ext);

// Filter "description|pattern|description|pattern" in Qt's notation
// "description (pattern)", one entry per pair.
QStringList filtres_qt(const QString& filtre);

// The filters a dialog shows: those of filtres_qt, where a pattern "*.jpg"
// also takes the ".jpeg" extension; the dialog matches them in any case.
QStringList filtres_affiches(const QString& filtre);

// The extensions of the picture files the program reads (lower case).
const QStringList& extensions_lues();
// ext (any case) is one of them.
bool extension_lue(const QString& ext);

// The filters the dialog box of d offers: those of filtres_affiches (the
// stored JPEG filter, first and chosen), then for an opening dialog one of
// every extension the program reads, for a saving dialog a PNG and a TIFF
// one.
QStringList filtres_boite(const dialogue_fichier& d);

// The name chosen in a saving dialog: without an extension, that of the
// filter chosen (filtre, one of filtres_boite), if any.
QString avec_extension_du_filtre(const QString& nom, const QString& filtre);

// Sets up Qt's dialog as d describes it (mode, filters, folder, name).
void preparer_dialogue(QFileDialog& boite, const dialogue_fichier& d);

class dialogues {
public:
    virtual ~dialogues() = default;
    // Shows the dialog; the name chosen or typed, or nothing when the user
    // cancels. The default extension is added by the caller.
    virtual std::optional<QString> executer(const dialogue_fichier& d) = 0;
};

// Qt's own file dialogs (translated with Qt, filters matched in any case).
// The open dialog accepts the name of a file that does not exist; the save
// dialog does not ask before overwriting: the window asks itself.
class dialogues_qt : public dialogues {
public:
    explicit dialogues_qt(QWidget* parent = nullptr) : parent_(parent) {}
    void definir_parent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> executer(const dialogue_fichier& d) override;

private:
    QWidget* parent_;
};

}  // namespace tavrin
