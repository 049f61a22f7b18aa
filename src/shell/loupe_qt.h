#pragma once
// The magnifier shown while a corner is placed: the full-size picture around
// one pixel, enlarged, with a crosshair on that pixel. It lies over the
// visible part of the window, in one of its corners clear of the mouse
// (bottom right when it can), so it never hides the place pointed at.

#include <cstdint>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "raster/raster.h"

namespace tavrin {

class loupe : public QWidget {
    Q_OBJECT
public:
    // Screen pixels per full-size pixel, and full-size pixels shown across.
    static constexpr int grossissement = 4;
    static constexpr int cote_pixels = 41;  // odd: the aimed pixel in the middle
    static constexpr int cote = grossissement * cote_pixels;
    static constexpr int marge = 8;

    explicit loupe(QWidget* parent);

    // Shows image around pixel (full-size coordinates; may lie outside the
    // picture), placed away from curseur (parent coordinates). The pixels
    // are copied: painting never reads the raster.
    void montrer(const raster& image, QPoint pixel, QPoint curseur);
    void cacher() { hide(); }

    QPoint pixel_vise() const { return pixel_; }
    // The enlarged view as painted, crosshair included.
    QImage vue() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void placer(QPoint curseur);

    QImage extrait_;  // cote_pixels square, centred on pixel_
    QPoint pixel_;
};

}  // namespace tavrin
