#include "shell/traductions_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tavrin {

QTranslator* installer_traductions_qt(QCoreApplication& application, const QLocale& locale) {
    // Owned by the application from here on.
    auto* traduction = new QTranslator(&application);
    if (!traduction->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traduction;
        return nullptr;
    }
    QCoreApplication::installTranslator(traduction);
    return traduction;
}

}  // namespace tavrin
