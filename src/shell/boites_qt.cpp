#include "shell/boites_qt.h"

#include <QMessageBox>

namespace tavrin {

QString titre_application() { return QStringLiteral("Tavrin"); }

QString texte_erreur(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

namespace {

void montrer(QWidget* parent, QMessageBox::Icon icone, const QString& texte) {
    // Stored texts separate lines with carriage returns; Qt breaks lines on
    // line feeds.
    QString affiche = texte;
    affiche.replace(u'\r', u'\n');
    QMessageBox boite(icone, titre_application(), affiche, QMessageBox::Ok, parent);
    boite.setTextFormat(Qt::PlainText);
    boite.exec();
}

}  // namespace

void boites_message_qt::erreur(const QString& texte) {
    montrer(parent_, QMessageBox::Critical, texte);
}

void boites_message_qt::information(const QString& texte) {
    montrer(parent_, QMessageBox::NoIcon, texte);
}

}  // namespace tavrin
