// Tavrin: straightens photographs taken at an angle.
//
// Usage: tavrin [PHOTO.jpg]. The picture named first is loaded at start with
// a built-in frame; further arguments are ignored.

#include <csignal>
#include <string>
#include <vector>

#include <QApplication>

#include "shell/traductions_qt.h"
#include "utavrin.h"

int main(int argc, char** argv) {
    // A pipe chosen as the file to save whose reader quits mid-stream makes
    // the write fail with EPIPE (and the save report it), not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    // The window, its dialogs and buttons in the user's language.
    tavrin::installer_traductions(application);
    // QApplication has taken out the options it understands.
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    tavrin::boites_message_qt boites;
    tavrin::dialogues_qt fichiers;
    tavrin::horloge_qt temps;
    // Messages raised while the window is created appear before it.
    TForm1 Form1(arguments, {boites, fichiers, temps});
    boites.definir_parent(&Form1);
    fichiers.definir_parent(&Form1);
    Form1.show();
    return application.exec();
}
