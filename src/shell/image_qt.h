#pragma once
// The picture controls Image1 and Image2: each shows one raster of the
// image set through a QImage that wraps the raster's own memory (our
// blue-green-red-x bytes are QImage::Format_RGB32), so nothing is copied
// when the control repaints.

#include <functional>

#include <QImage>
#include <QWidget>

#include "raster/raster.h"

namespace tavrin {

// A QImage over the raster's pixels, without copying: valid while the raster
// keeps its storage. Null for an empty raster.
QImage envelopper(const raster& r);

class controle_image : public QWidget {
    Q_OBJECT
public:
    // source gives the raster shown, or nullptr for none; it is asked at
    // every repaint, so a raster that has been reallocated since the last
    // actualiser() is never read through a stale address.
    using source_image = std::function<const raster*()>;

    controle_image(QWidget* parent, source_image source);

    // Takes the size of the picture (a control keeps its size while it has
    // no picture) and repaints.
    void actualiser();

    // The picture shown (a wrapper, not a copy), null when there is none.
    QImage image() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    source_image source_;
};

}  // namespace tavrin
