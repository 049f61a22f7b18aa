#pragma once
// The tracing surface Paintbox1 and what frame tracing draws on it.
//
// The surface is transparent: the display copy under it shows through. The
// lines of a trace are kept in a layer of the surface's size, one state per
// pixel: untouched, inverted (the pixel shows the inverse of whatever lies
// beneath), or painted in a colour. Each repaint of the surface applies the
// layer over what Qt has just painted beneath it, the inverted pixels with a
// NOT raster operation on the destination. Drawing the same inverted line
// twice therefore restores the picture, as the pen-not mode requires. The
// window clears the layer whenever the display copy repaints with a new
// picture, which wipes the frame lines as a repaint of the picture does.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include "frame/toile.h"

class QPainter;

namespace tavrin {

class calque_trace {
public:
    enum class etat_pixel : std::uint8_t { intact, inverse, colore };

    explicit calque_trace(QSize taille);

    QSize taille() const { return couleurs_.size(); }
    // Pixels outside the layer are ignored (the surface clips its drawing).
    void inverser(std::int32_t x, std::int32_t y);
    void colorer(std::int32_t x, std::int32_t y, std::uint32_t rgb);
    void effacer();

    etat_pixel etat(std::int32_t x, std::int32_t y) const;
    // Colour of a painted pixel, 0x00RRGGBB.
    std::uint32_t couleur(std::int32_t x, std::int32_t y) const;
    bool vide() const { return utilise_.isEmpty(); }

    // Union of the pixels changed since the last call, then forgotten.
    QRect prendre_modifie();

    // Applies the layer over the destination within zone (surface coordinates).
    void dessiner(QPainter& p, const QRect& zone) const;

private:
    bool dedans(std::int32_t x, std::int32_t y) const;
    void marquer(std::int32_t x, std::int32_t y);

    std::vector<etat_pixel> etats_;
    QImage couleurs_;  // ARGB32: opaque where colore, transparent elsewhere
    QRect utilise_;    // bounding box of the pixels not intact
    QRect modifie_;
};

// The canvas of the tracing surface: pen position, colour and mode survive
// from one mouse event to the next, as on a platform canvas.
class toile_qt : public toile {
public:
    explicit toile_qt(calque_trace& calque) : calque_(calque) {}
    void couleur_crayon(std::uint32_t rgb) override { couleur_ = rgb; }
    void mode(mode_crayon m) override { mode_ = m; }
    void deplacer_vers(std::int32_t x, std::int32_t y) override;
    void ligne_vers(std::int32_t x, std::int32_t y) override;
    void pixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) override;

    std::int32_t x_crayon() const { return x_; }
    std::int32_t y_crayon() const { return y_; }
    mode_crayon mode_courant() const { return mode_; }

private:
    calque_trace& calque_;
    std::uint32_t couleur_ = couleur_noire;
    mode_crayon mode_ = mode_crayon::copie;
    std::int32_t x_ = 0, y_ = 0;
};

// The system clock: local time of day in milliseconds.
class horloge_qt : public horloge {
public:
    std::int32_t heure_ms() override;
};

// The four corners of the frame in use, in display pixels (full-size
// position times the display scale), P1 to P4.
using coins_affichage = std::array<QPointF, 4>;

// Half the side of a corner handle, in display pixels.
inline constexpr int demi_poignee = 5;

// Paintbox1: receives the mouse over the display copy and shows the layer,
// and over it the frame in use: its outline and a handle on each corner.
// While a button is held it keeps the mouse, so moves and releases outside
// it still arrive, with coordinates that may be negative or beyond it. Every
// button counts the same; the second press of a double click arrives as an
// ordinary press.
class surface_trace : public QWidget {
    Q_OBJECT
public:
    surface_trace(QWidget* parent, QSize taille);

    calque_trace& calque() { return calque_; }
    toile_qt& toile() { return toile_; }
    // Repaints what the canvas changed since the last call.
    void montrer_modifications();

    // The frame drawn over the picture, or none. The surface keeps its own
    // copy: painting never reads the program's state.
    void montrer_cadre(const std::optional<coins_affichage>& coins);
    const std::optional<coins_affichage>& cadre_montre() const { return cadre_; }

signals:
    void appui(int x, int y);
    void deplacement(int x, int y);
    void relachement(int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRect zone_cadre() const;

    calque_trace calque_;
    toile_qt toile_;
    std::optional<coins_affichage> cadre_;
};

}  // namespace tavrin
