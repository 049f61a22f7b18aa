/*
 * Records the lines of a trace in a per-pixel layer and paints that layer, then the frame in use,
 * over the picture. The canvas turns lines into pixel changes, and the layer gathers them in a
 * bounding box. Nothing is repainted at that moment: montrer_modifications takes the box and asks
 * for an update, and paintEvent later replays the layer. Mouse events take the other direction,
 * leaving as signals in whole surface pixels.
 */
#include "shell/toile_qt.h"

#include "frame/ligne.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QTime>

namespace tavrin {

namespace {

// Drops whatever the top byte held and sets full alpha: 0x00FFFF00 becomes 0xFFFFFF00.
QRgb opaque(std::uint32_t rgb) { return 0xFF000000u | (rgb & 0x00FFFFFFu); }

}  // namespace

// ---- calque_trace -------------------------------------------------------------

calque_trace::calque_trace(QSize taille)
    : etats_(static_cast<std::size_t>(taille.width()) * static_cast<std::size_t>(taille.height()),
             etat_pixel::intact),
      couleurs_(taille, QImage::Format_ARGB32) {
    // A QImage made from a size starts with undefined contents, and dessiner relies on unpainted
    // pixels being transparent.
    couleurs_.fill(Qt::transparent);
}

bool calque_trace::dedans(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && x < couleurs_.width() && y < couleurs_.height();
}

// Callers check dedans first, so both boxes stay inside the layer and can bound the loops over it.
// utilise_ does not shrink when a second inversion brings a pixel back to intact, so vide() stays
// false until effacer.
void calque_trace::marquer(std::int32_t x, std::int32_t y) {
    const QRect p(x, y, 1, 1);
    utilise_ |= p;
    modifie_ |= p;
}

void calque_trace::inverser(std::int32_t x, std::int32_t y) {
    if (!dedans(x, y)) return;
    etat_pixel& e = etats_[static_cast<std::size_t>(y) * couleurs_.width() + x];
    switch (e) {
    case etat_pixel::intact: e = etat_pixel::inverse; break;
    case etat_pixel::inverse: e = etat_pixel::intact; break;
    case etat_pixel::colore: {
        QRgb* ligne = reinterpret_cast<QRgb*>(couleurs_.scanLine(y));
        // A painted pixel inverts its own colour and stays colore, so a second inversion brings
        // the colour back. The complement also clears the alpha, which opaque restores: 0xFFFFFF00
        // gives 0x000000FF, then 0xFF0000FF.
        ligne[x] = opaque(~ligne[x]);
        break;
    }
    }
    marquer(x, y);
}

void calque_trace::colorer(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    if (!dedans(x, y)) return;
    etats_[static_cast<std::size_t>(y) * couleurs_.width() + x] = etat_pixel::colore;
    reinterpret_cast<QRgb*>(couleurs_.scanLine(y))[x] = opaque(rgb);
    marquer(x, y);
}

void calque_trace::effacer() {
    if (utilise_.isEmpty()) return;
    for (int y = utilise_.top(); y <= utilise_.bottom(); ++y) {
        QRgb* ligne = reinterpret_cast<QRgb*>(couleurs_.scanLine(y));
        etat_pixel* etats = &etats_[static_cast<std::size_t>(y) * couleurs_.width()];
        for (int x = utilise_.left(); x <= utilise_.right(); ++x) {
            // Both stores must be reset: dessiner draws couleurs_ without looking at the states,
            // so a colour left here would still show.
            ligne[x] = 0;
            etats[x] = etat_pixel::intact;
        }
    }
    // The erased area has to be repainted as well, so it joins modifie_ before utilise_ is
    // emptied.
    modifie_ |= utilise_;
    utilise_ = QRect();
}

calque_trace::etat_pixel calque_trace::etat(std::int32_t x, std::int32_t y) const {
    if (!dedans(x, y)) return etat_pixel::intact;
    return etats_[static_cast<std::size_t>(y) * couleurs_.width() + x];
}

std::uint32_t calque_trace::couleur(std::int32_t x, std::int32_t y) const {
    // Zero also stands for a pixel painted black; etat tells the two apart. Its bounds check keeps
    // pixel() inside the image.
    if (etat(x, y) != etat_pixel::colore) return 0;
    return couleurs_.pixel(x, y) & 0x00FFFFFFu;
}

QRect calque_trace::prendre_modifie() {
    const QRect r = modifie_;
    modifie_ = QRect();
    return r;
}

void calque_trace::dessiner(QPainter& p, const QRect& zone) const {
    const QRect z = zone & utilise_;
    if (z.isEmpty()) return;
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Inverted pixels are transparent in couleurs_, so this pass leaves what lies under them
    // untouched for the NOT pass below.
    p.drawImage(z.topLeft(), couleurs_, z);
    // Runs of inverted pixels, row by row: NOT of whatever was painted beneath.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (int y = z.top(); y <= z.bottom(); ++y) {
        const etat_pixel* etats = &etats_[static_cast<std::size_t>(y) * couleurs_.width()];
        int x = z.left();
        while (x <= z.right()) {
            if (etats[x] != etat_pixel::inverse) {
                ++x;
                continue;
            }
            const int debut = x;
            while (x <= z.right() && etats[x] == etat_pixel::inverse) ++x;
            // The fill colour plays no part, as the operation only reads the destination. Inverted
            // pixels 3 to 7 give debut 3 and x 8, hence a width of 5.
            p.fillRect(QRect(debut, y, x - debut, 1), Qt::black);
        }
    }
    p.restore();
}

// ---- toile_qt -------------------------------------------------------------------

void toile_qt::deplacer_vers(std::int32_t x, std::int32_t y) {
    x_ = x;
    y_ = y;
}

void toile_qt::ligne_vers(std::int32_t x, std::int32_t y) {
    // The shared line pixels, clipped to the layer: the same pixels as every
    // other canvas, so that a line drawn twice in inverted colours vanishes.
    const QSize taille = calque_.taille();
    if (mode_ == mode_crayon::inverse) {
        pour_chaque_pixel_ligne(x_, y_, x, y, taille.width(), taille.height(),
                                [&](std::int32_t px, std::int32_t py) { calque_.inverser(px, py); });
    } else {
        pour_chaque_pixel_ligne(x_, y_, x, y, taille.width(), taille.height(),
                                [&](std::int32_t px, std::int32_t py) { calque_.colorer(px, py, couleur_); });
    }
    // The pen moves to the end point even when that lies outside the layer, so the next segment
    // starts from the true position.
    x_ = x;
    y_ = y;
}

void toile_qt::pixel(std::int32_t x, std::int32_t y, std::uint32_t rgb) {
    // Paints in rgb whatever the pen mode, and leaves the pen where it is.
    calque_.colorer(x, y, rgb);
}

// ---- horloge_qt -----------------------------------------------------------------

std::int32_t horloge_qt::heure_ms() { return QTime::currentTime().msecsSinceStartOfDay(); }

// ---- surface_trace --------------------------------------------------------------

surface_trace::surface_trace(QWidget* parent, QSize taille)
    : QWidget(parent), calque_(taille), toile_(calque_) {
    // The widget takes the layer's size, so surface and layer coordinates are the same.
    resize(taille);
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button pressed draw the rubber band too.
    setMouseTracking(true);
}

void surface_trace::montrer_modifications() {
    const QRect r = calque_.prendre_modifie();
    if (!r.isEmpty()) update(r);
}

void surface_trace::montrer_cadre(const std::optional<coins_affichage>& coins) {
    if (coins == cadre_) return;
    // The old place must be invalidated before cadre_ changes, since zone_cadre reads it; the
    // second call covers the new place. With no frame the zone is empty and nothing is asked for.
    update(zone_cadre());
    cadre_ = coins;
    update(zone_cadre());
}

QRect surface_trace::zone_cadre() const {
    if (!cadre_) return QRect();
    QRectF r;
    // The size of 1 matters: a rectangle of no size is null, and a union ignores it.
    for (const QPointF& c : *cadre_) r |= QRectF(c, QSizeF(1, 1));
    // Wide enough for the handles and their dark rim.
    const int marge = demi_poignee + 2;
    return r.toAlignedRect().adjusted(-marge, -marge, marge, marge) & rect();
}

void surface_trace::paintEvent(QPaintEvent* e) {
    if (calque_.vide() && !cadre_) return;
    QPainter p(this);
    // The layer goes first, so that its NOT operation acts on the picture and not on the frame.
    calque_.dessiner(p, e->rect());
    if (!cadre_) return;
    // The outline in the frame's own yellow, one pixel wide; each handle a
    // square ring, dark outside and yellow inside, whose centre is left
    // clear so that the corner pixel itself stays visible.
    p.setRenderHint(QPainter::Antialiasing, false);
    const coins_affichage& c = *cadre_;
    std::array<QRect, 4> poignees;
    QRegion hors_poignees(rect());
    for (std::size_t i = 0; i < c.size(); ++i) {
        const QPoint centre(static_cast<int>(std::floor(c[i].x())), static_cast<int>(std::floor(c[i].y())));
        // A centre at 100 gives a handle 11 pixels wide, from 95 to 105.
        poignees[i] = QRect(centre - QPoint(demi_poignee, demi_poignee),
                            QSize(2 * demi_poignee + 1, 2 * demi_poignee + 1));
        hors_poignees -= poignees[i];
    }
    p.setBrush(Qt::NoBrush);
    p.save();
    // Without this clip the outline would run through the clear centres of the handles. The
    // restore below lifts it before the handles are drawn.
    p.setClipRegion(hors_poignees, Qt::IntersectClip);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 0));
    // The modulo closes the outline, from the fourth corner back to the first.
    for (std::size_t i = 0; i < c.size(); ++i) p.drawLine(c[i], c[(i + 1) % c.size()]);
    p.restore();
    for (const QRect& exterieur : poignees) {
        p.setPen(QPen(Qt::black, 0));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the extra
        // 1 taken off the right and bottom. The four rings take 4 pixels on each side of the 11,
        // leaving a clear centre of 3 by 3.
        p.drawRect(exterieur.adjusted(0, 0, -1, -1));
        p.drawRect(exterieur.adjusted(3, 3, -4, -4));
        p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 0));
        p.drawRect(exterieur.adjusted(1, 1, -2, -2));
        p.drawRect(exterieur.adjusted(2, 2, -3, -3));
    }
}

namespace {
QPoint position_pixel(const QMouseEvent* e) {
    const QPointF p = e->position();
    // Floor rather than a plain cast, which rounds towards zero: a position of -0.5, just outside
    // the surface, must give -1 and not 0.
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}
}  // namespace

void surface_trace::mousePressEvent(QMouseEvent* e) {
    const QPoint p = position_pixel(e);
    emit appui(p.x(), p.y());
}

void surface_trace::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only the press timing of the tracing decides what a double press is.
    const QPoint p = position_pixel(e);
    emit appui(p.x(), p.y());
}

void surface_trace::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = position_pixel(e);
    emit deplacement(p.x(), p.y());
}

void surface_trace::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = position_pixel(e);
    emit relachement(p.x(), p.y());
}

}  // namespace tavrin
