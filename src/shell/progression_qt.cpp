#include "shell/progression_qt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

#include "shell/boites_qt.h"

namespace tavrin {

namespace {

// Steps as the progress bar counts them (an int).
int en_pas(std::int64_t n, std::int64_t total) {
    return total > 0 ? static_cast<int>(n * 1000 / total) : 0;
}

// Events are handled at most this often: painting needs no more, and each
// round costs the command a little.
constexpr int intervalle_evenements_ms = 30;

}  // namespace

suivi_progression::suivi_progression(QWidget* fenetre, QString texte, int delai_ms)
    : fenetre_(fenetre), texte_(std::move(texte)), delai_ms_(delai_ms) {
    depuis_debut_.start();
    depuis_evenements_.start();
}

suivi_progression::~suivi_progression() { delete dialogue_.data(); }

void suivi_progression::avancer(std::int64_t faites, std::int64_t total) {
    if (depuis_debut_.elapsed() < delai_ms_) return;
    if (!dialogue_) {
        // Not modal: a modal progress dialog handles every pending event
        // itself, user input included, when its value changes. No cancel
        // button: a command runs to its end.
        dialogue_ = new QProgressDialog(texte_, QString(), 0, 1000, fenetre_);
        dialogue_->setWindowTitle(titre_application());
        dialogue_->setWindowModality(Qt::NonModal);
        dialogue_->setMinimumDuration(0);
        dialogue_->setAutoClose(false);
        dialogue_->setAutoReset(false);
        dialogue_->setValue(en_pas(faites, total));
        dialogue_->show();
        depuis_evenements_.invalidate();
    } else {
        dialogue_->setValue(en_pas(faites, total));
    }
    if (depuis_evenements_.isValid() && depuis_evenements_.elapsed() < intervalle_evenements_ms) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    depuis_evenements_.start();
}

}  // namespace tavrin
