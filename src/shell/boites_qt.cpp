/*
 * Turns a caught exception into text and shows errors, notices and questions in modal Qt boxes.
 * Nothing here chains the steps: the caller takes the text from message_erreur, passes it through
 * texte_erreur, then hands it to erreur(). Errors and notices share montrer, while question()
 * builds its own box and maps the button pressed to an answer. The one state kept is the parent
 * window, read at each call.
 */
#include "shell/boites_qt.h"

#include <new>
#include <stdexcept>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "common/erreur.h"

namespace tavrin {

QString titre_application() { return QStringLiteral("Tavrin"); }

QString texte_erreur(const QString& message) {
    // The empty test must come first, as back() needs a character. By code unit, "2" (0x32) is
    // above "." (0x2E) and gets a stop; ")" (0x29) does not.
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

QString message_erreur(std::exception_ptr e) {
    try {
        // e must hold an exception: rethrowing a null pointer is undefined.
        std::rethrow_exception(e);
    } catch (const erreur& x) {
        return QString::fromStdString(x.message());
    } catch (const std::bad_alloc&) {
        return QString::fromUtf8(traduire(messages::memoire_insuffisante));
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold.
        return QString::fromUtf8(traduire(messages::memoire_insuffisante));
    } catch (const std::exception& x) {
        // Has to follow the two memory cases, which derive from std::exception and would otherwise
        // be caught here.
        return QString::fromLocal8Bit(x.what());
    } catch (...) {
        return QString();
    }
}

namespace {

void montrer(QWidget* parent, QMessageBox::Icon icone, const QString& texte) {
    // Stored texts separate lines with carriage returns; Qt breaks lines on
    // line feeds.
    QString affiche = texte;
    affiche.replace(u'\r', u'\n');
    QMessageBox boite(icone, titre_application(), affiche, QMessageBox::Ok, parent);
    // Without this Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup.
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

reponse boites_message_qt::question(const QString& texte, bool avec_annuler, reponse defaut) {
    QString affiche = texte;
    affiche.replace(u'\r', u'\n');
    QMessageBox boite(QMessageBox::Warning, titre_application(), affiche, QMessageBox::NoButton, parent_);
    boite.setTextFormat(Qt::PlainText);
    // The program's own captions (French, or its catalogue's), whatever
    // translation Qt has.
    QPushButton* oui = boite.addButton(QCoreApplication::translate("Tavrin", "Oui"), QMessageBox::YesRole);
    QPushButton* non = boite.addButton(QCoreApplication::translate("Tavrin", "Non"), QMessageBox::NoRole);
    QPushButton* annuler =
        avec_annuler ? boite.addButton(QCoreApplication::translate("Tavrin", "Annuler"), QMessageBox::RejectRole)
                     : nullptr;
    // Asking for annuler when that button is absent falls back to "Non".
    boite.setDefaultButton(defaut == reponse::oui ? oui : defaut == reponse::non ? non : annuler ? annuler : non);
    boite.setEscapeButton(annuler ? annuler : non);
    boite.exec();
    // Escape or closing the box counts as a click on the escape button set above.
    const QAbstractButton* choisi = boite.clickedButton();
    if (choisi == oui) return reponse::oui;
    if (choisi == non) return reponse::non;
    return annuler ? reponse::annuler : reponse::non;
}

}  // namespace tavrin
