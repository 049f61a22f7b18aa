// Test program of the window: one QApplication for every test, on the
// offscreen platform unless another one is asked for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

namespace {

QtMessageHandler precedent = nullptr;

// The offscreen platform warns about window hints it cannot pass on; the
// tests do not depend on them.
void filtrer_messages(QtMsgType type, const QMessageLogContext& contexte, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    if (precedent) precedent(type, contexte, message);
}

}  // namespace

int main(int argc, char** argv) {
    precedent = qInstallMessageHandler(filtrer_messages);
    // A screen large enough for the window's stored size, unless the run
    // asks for another platform or screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TAVRIN_DONNEES_TEST "/ecrans/grand.json");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
