/*
 * Turns a description of a file box (name, "label|pattern" filter, opening or saving) into a Qt
 * dialog, and its outcome into a file name. The filter text goes through filtres_qt,
 * filtres_affiches and filtres_boite before preparer_dialogue installs it. When saving, executer
 * reads the selected filter back to complete a name typed without extension, so the wording of a
 * filter decides more than what is displayed.
 */
#include "shell/dialogues_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace tavrin {

dialogue_fichier open_dialog1() {
    return {QStringLiteral("OpenDialog1"),
            QCoreApplication::translate("Tavrin", "Images jpg") + QStringLiteral("|*.jpg"), QString(), false};
}

dialogue_fichier save_dialog1() {
    return {QStringLiteral("SaveDialog1"),
            QCoreApplication::translate("Tavrin", "Image jpg") + QStringLiteral("|*.jpg"), QStringLiteral("jpg"),
            true};
}

// ext comes without its dot. Only the part after the last slash is examined: "a.b/photo" becomes
// "a.b/photo.jpg", while "photo.v2" and a name ending in a slash stay as they are.
QString avec_extension_defaut(const QString& nom, const QString& ext) {
    if (ext.isEmpty() || nom.isEmpty()) return nom;
    const qsizetype barre = nom.lastIndexOf(u'/');
    const QString dernier = nom.mid(barre + 1);
    if (dernier.isEmpty() || dernier.contains(u'.')) return nom;
    return nom + u'.' + ext;
}

QStringList filtres_qt(const QString& filtre) {
    const QStringList morceaux = filtre.split(u'|');
    QStringList resultat;
    // Pieces go two by two, "Images jpg|*.jpg" giving "Images jpg (*.jpg)"; a last label without
    // its pattern is dropped, so an empty filter gives an empty list.
    for (qsizetype i = 0; i + 1 < morceaux.size(); i += 2) {
        QString motifs = morceaux[i + 1];
        motifs.replace(u';', u' ');
        resultat << morceaux[i] + QStringLiteral(" (") + motifs + u')';
    }
    return resultat;
}

QStringList filtres_affiches(const QString& filtre) {
    QStringList resultat = filtres_qt(filtre);
    // "*.jpg" stays first in the parentheses, since avec_extension_du_filtre takes the first
    // pattern as the extension to add.
    for (QString& f : resultat) f.replace(QStringLiteral("*.jpg)"), QStringLiteral("*.jpg *.jpeg)"));
    return resultat;
}

const QStringList& extensions_lues() {
    static const QStringList e = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("webp"),
                                  QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
    return e;
}

// The list is in lower case and compared exactly, hence the lowering; ext has no dot.
bool extension_lue(const QString& ext) { return extensions_lues().contains(ext.toLower()); }

QStringList filtres_boite(const dialogue_fichier& d) {
    QStringList f = filtres_affiches(d.filtre);
    if (f.isEmpty()) return f;
    if (!d.enregistrement) {
        // Every format read, chosen when the box opens (a phone's HEIC or a
        // scan's PNG shows at once); the stored JPEG filter next.
        QStringList motifs;
        for (const QString& e : extensions_lues()) motifs << QStringLiteral("*.") + e;
        f.prepend(QCoreApplication::translate("Tavrin", "Toutes les images") + QStringLiteral(" (") +
                  motifs.join(u' ') + u')');
    } else {
        // Added after the stored filter, which stays first and so is the one selected when the box
        // opens.
        f << QCoreApplication::translate("Tavrin", "Image png") + QStringLiteral(" (*.png)")
          << QCoreApplication::translate("Tavrin", "Image tiff") + QStringLiteral(" (*.tif *.tiff)");
    }
    return f;
}

QString avec_extension_du_filtre(const QString& nom, const QString& filtre) {
    const qsizetype debut = filtre.indexOf(QStringLiteral("(*."));
    if (debut < 0) return nom;
    // Stops at the first character that is neither letter nor digit: "Image tiff (*.tif *.tiff)"
    // gives "tif".
    qsizetype fin = debut + 3;
    while (fin < filtre.size() && filtre[fin].isLetterOrNumber()) ++fin;
    return avec_extension_defaut(nom, filtre.mid(debut + 3, fin - debut - 3));
}

void preparer_dialogue(QFileDialog& boite, const dialogue_fichier& d) {
    boite.setObjectName(d.nom);
    // Qt's own dialog: its texts follow Qt's translation, and its filters
    // ignore case, so that "*.jpg" also shows "PHOTO.JPG".
    boite.setOption(QFileDialog::DontUseNativeDialog, true);
    boite.setFilter(boite.filter() & ~QDir::CaseSensitive);
    boite.setNameFilters(filtres_boite(d));
    if (d.enregistrement) {
        boite.setAcceptMode(QFileDialog::AcceptSave);
        // Qt would ask about the name as typed, before executer may add an extension; a caller
        // wanting confirmation must check the name returned.
        boite.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        boite.setAcceptMode(QFileDialog::AcceptOpen);
    }
    // A typed name is accepted whether or not the file exists; opening a
    // missing file then reports the error of loading.
    boite.setFileMode(QFileDialog::AnyFile);
    if (!d.dossier.isEmpty()) boite.setDirectory(d.dossier);
    if (!d.nom_propose.isEmpty()) boite.selectFile(d.nom_propose);
}

std::optional<QString> dialogues_qt::executer(const dialogue_fichier& d) {
    QFileDialog boite(parent_);
    preparer_dialogue(boite, d);
    // Cancelling and an empty selection both come back as nullopt.
    if (boite.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList noms = boite.selectedFiles();
    if (noms.isEmpty() || noms.front().isEmpty()) return std::nullopt;
    // A name typed without extension takes the chosen format's.
    if (d.enregistrement) return avec_extension_du_filtre(noms.front(), boite.selectedNameFilter());
    return noms.front();
}

}  // namespace tavrin
