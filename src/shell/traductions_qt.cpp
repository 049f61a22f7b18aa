/*
 * Loads the translators for Qt's own texts and the window's, following the language of the
 * program's messages; a catalogue that fails to load is dropped without an error, and the source
 * texts then show.
 */
#include "shell/traductions_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "common/traduction.h"

namespace tavrin {

QTranslator* installer_traductions_qt(QCoreApplication& application, const QLocale& locale) {
    // Owned by the application from here on.
    auto* traduction = new QTranslator(&application);
    if (!traduction->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleting the translator also removes it from its parent, so the application will not
        // delete it again.
        delete traduction;
        return nullptr;
    }
    QCoreApplication::installTranslator(traduction);
    return traduction;
}

QString installer_traductions(QCoreApplication& application) {
    const QString langue = QString::fromStdString(langue_des_textes());
    if (langue == QLatin1String("fr")) {
        installer_traductions_qt(application);
        return langue;
    }
    installer_traductions_qt(application, QLocale(langue));
    auto* fenetre = new QTranslator(&application);
    // On success the translator stays alive as the application's child.
    if (fenetre->load(QStringLiteral(":/traductions/tavrin_") + langue + QStringLiteral(".qm")))
        QCoreApplication::installTranslator(fenetre);
    else
        delete fenetre;
    return langue;
}

}  // namespace tavrin
