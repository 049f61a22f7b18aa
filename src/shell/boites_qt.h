#pragma once
// Message boxes of the window: the error display every handler ends with,
// and the plain information box ("OK"). They go through an interface so that
// the tests can capture what would be shown.

#include <exception>

#include <QString>

class QWidget;

namespace tavrin {

// Caption of every message box: the application's title.
QString titre_application();

// Text of an error as the error display shows it: a full stop is appended
// when the last character sorts after "." (code units compared, so any
// letter, digit or accented character), never after a blank, a closing
// parenthesis or a full stop.
QString texte_erreur(const QString& message);

// The message of an error a handler raised: the French text of the
// program's errors, "Mémoire insuffisante" when memory ran out, the
// library's text for anything else.
QString message_erreur(std::exception_ptr e);

// Answer to a question box.
enum class reponse { oui, non, annuler };

class boites_message {
public:
    virtual ~boites_message() = default;
    // An error: error icon, caption titre_application(), text as given (the
    // caller has already applied texte_erreur).
    virtual void erreur(const QString& texte) = 0;
    // An information text: no icon, one "OK" button. Lines are separated by
    // carriage returns (character 13), as the help text is stored.
    virtual void information(const QString& texte) = 0;
    // A question: warning icon, buttons "Oui" and "Non", and "Annuler" when
    // avec_annuler; defaut is the button Return presses. Closing the box
    // answers "Annuler", or "Non" when there is no such button.
    virtual reponse question(const QString& texte, bool avec_annuler, reponse defaut) = 0;
};

// The real boxes, modal over the parent window (or over no window while the
// main window is not shown yet).
class boites_message_qt : public boites_message {
public:
    explicit boites_message_qt(QWidget* parent = nullptr) : parent_(parent) {}
    void definir_parent(QWidget* parent) { parent_ = parent; }
    void erreur(const QString& texte) override;
    void information(const QString& texte) override;
    reponse question(const QString& texte, bool avec_annuler, reponse defaut) override;

private:
    QWidget* parent_;
};

}  // namespace tavrin
