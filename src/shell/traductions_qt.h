#pragma once
// Qt's own texts (file dialogs, standard buttons) in the user's language,
// from the translations installed with Qt.

#include <QLocale>

class QCoreApplication;

namespace tavrin {

// Installs Qt's translation for locale into the application; whether one
// was found.
bool installer_traductions_qt(QCoreApplication& application, const QLocale& locale = QLocale::system());

}  // namespace tavrin
