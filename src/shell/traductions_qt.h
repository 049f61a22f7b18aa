#pragma once
// Qt's own texts (file dialogs, standard buttons) in the user's language,
// from the translations installed with Qt.

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace tavrin {

// Installs Qt's translation for locale into the application. Returns the
// translator (owned by the application), or nullptr when none was found.
QTranslator* installer_traductions_qt(QCoreApplication& application, const QLocale& locale = QLocale::system());

}  // namespace tavrin
