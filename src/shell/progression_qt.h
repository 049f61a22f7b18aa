#pragma once
// Progress of a long command in the window: a small dialog with a progress
// bar, shown once the command has run for a moment, while the window keeps
// being painted. User input waits: the mouse and keyboard events that come
// meanwhile are handled only once the command has ended, so no other command
// can start before it.

#include <cstdint>

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace tavrin {

class suivi_progression {
public:
    // delai_ms: how long the command runs before the dialog appears.
    suivi_progression(QWidget* fenetre, QString texte, int delai_ms);
    ~suivi_progression();
    suivi_progression(const suivi_progression&) = delete;
    suivi_progression& operator=(const suivi_progression&) = delete;

    // faites of total steps are done. Called on the window's thread; shows
    // the dialog when the delay has passed, and handles the pending events
    // other than user input (painting, timers) every few tens of
    // milliseconds.
    void avancer(std::int64_t faites, std::int64_t total);

private:
    QWidget* fenetre_;
    QString texte_;
    int delai_ms_;
    QElapsedTimer depuis_debut_;
    QElapsedTimer depuis_evenements_;
    QPointer<QProgressDialog> dialogue_;
};

}  // namespace tavrin
