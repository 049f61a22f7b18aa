/*
 * Paints a raster unscaled from the widget's top left corner; sizing and painting both fetch it
 * afresh through image().
 */
#include "shell/image_qt.h"

#include <QPaintEvent>
#include <QPainter>

namespace tavrin {

QImage envelopper(const raster& r) {
    if (r.vide() || r.donnees() == nullptr) return QImage();
    // The const constructor makes a read-only wrapper: Qt never detaches or
    // writes into the raster.
    return QImage(r.donnees(), r.largeur(), r.hauteur(), static_cast<qsizetype>(r.pas()),
                  QImage::Format_RGB32);
}

controle_image::controle_image(QWidget* parent, source_image source)
    : QWidget(parent), source_(std::move(source)) {
    setFocusPolicy(Qt::NoFocus);
}

// Calling an empty std::function would throw, so one counts as no picture.
QImage controle_image::image() const {
    const raster* r = source_ ? source_() : nullptr;
    return r ? envelopper(*r) : QImage();
}

// The update() covers new pixels at an unchanged size, when no resize happens.
void controle_image::actualiser() {
    const QImage img = image();
    if (!img.isNull() && img.size() != size()) resize(img.size());
    update();
}

// Picture and widget share coordinates: for a picture 100 wide, damage over columns 90 to 119
// draws 90 to 99.
void controle_image::paintEvent(QPaintEvent* e) {
    const QImage img = image();
    if (img.isNull()) return;
    QPainter p(this);
    const QRect zone = e->rect() & img.rect();
    if (!zone.isEmpty()) p.drawImage(zone.topLeft(), img, zone);
}

}  // namespace tavrin
