#pragma once
// The window's texts and Qt's own (file dialogs, standard buttons) in the
// user's language.

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace tavrin {

// Installs Qt's translation for locale into the application. Returns the
// translator (owned by the application), or nullptr when none was found.
QTranslator* installer_traductions_qt(QCoreApplication& application, const QLocale& locale = QLocale::system());

// Installs the translations of the language gettext chose for the program's
// messages (common/traduction.h), so that the window, its dialogs and the
// messages all speak it: for French (also C, POSIX and languages without a
// catalogue) Qt's translation for the system's locale alone, the window's
// texts being its sources; for another language, the window's catalogue
// (embedded as :/traductions/tavrin_<langue>.qm) and Qt's translation for
// that language. Call it once the application exists (Qt has then set the
// locale from the environment). Returns the language.
QString installer_traductions(QCoreApplication& application);

}  // namespace tavrin
