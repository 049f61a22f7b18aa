#include "shell/loupe_qt.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QPaintEvent>
#include <QPainter>
#include <QPen>

namespace tavrin {

namespace {
// Outside the picture the magnifier shows the background pixel: white.
constexpr QRgb fond_loupe = 0xFFFFFFFFu;
}  // namespace

loupe::loupe(QWidget* parent)
    : QWidget(parent), extrait_(cote_pixels, cote_pixels, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("loupe"));
    setFixedSize(cote + 2, cote + 2);
    // It only shows: the mouse goes through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void loupe::montrer(const raster& image, QPoint pixel, QPoint curseur) {
    pixel_ = pixel;
    const int demi = cote_pixels / 2;
    for (int dy = 0; dy < cote_pixels; ++dy) {
        QRgb* ligne = reinterpret_cast<QRgb*>(extrait_.scanLine(dy));
        const std::int64_t y = static_cast<std::int64_t>(pixel.y()) - demi + dy;
        for (int dx = 0; dx < cote_pixels; ++dx) {
            const std::int64_t x = static_cast<std::int64_t>(pixel.x()) - demi + dx;
            if (image.vide() || x < 0 || y < 0 || x >= image.largeur() || y >= image.hauteur()) {
                ligne[dx] = fond_loupe;
                continue;
            }
            std::uint32_t p;
            std::memcpy(&p, image.ligne(static_cast<std::int32_t>(y)) + 4 * x, 4);
            ligne[dx] = 0xFF000000u | p;  // blue-green-red-x is RGB32's order
        }
    }
    placer(curseur);
    show();
    raise();
    update();
}

void loupe::placer(QPoint curseur) {
    const QWidget* p = parentWidget();
    const QRect zone = p ? p->rect() : QRect(QPoint(0, 0), size());
    // In order of preference: below, where the window usually has free
    // space under the picture, then above, away from the buttons' row.
    const std::array<QPoint, 4> coins = {
        QPoint(zone.right() - width() - marge + 1, zone.bottom() - height() - marge + 1),
        QPoint(zone.left() + marge, zone.bottom() - height() - marge + 1),
        QPoint(zone.right() - width() - marge + 1, zone.top() + marge),
        QPoint(zone.left() + marge, zone.top() + marge),
    };
    // The first corner whose square keeps well clear of the mouse; when
    // none does (a very small window), the one farthest from it.
    constexpr qint64 ecart_voulu = 24;
    QPoint meilleur = coins[0];
    qint64 distance_max = -1;
    for (const QPoint& c : coins) {
        const QRect r(c, size());
        const qint64 dx = std::max({r.left() - curseur.x(), curseur.x() - r.right(), 0});
        const qint64 dy = std::max({r.top() - curseur.y(), curseur.y() - r.bottom(), 0});
        const qint64 d = dx * dx + dy * dy;
        if (d >= ecart_voulu * ecart_voulu) {
            meilleur = c;
            break;
        }
        if (d > distance_max) {
            distance_max = d;
            meilleur = c;
        }
    }
    move(meilleur);
}

QImage loupe::vue() const {
    QImage v(size(), QImage::Format_RGB32);
    QPainter p(&v);
    p.drawImage(QRect(1, 1, cote, cote), extrait_);
    p.setPen(QPen(Qt::black, 0));
    p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    // Crosshair: two lines through the aimed pixel, leaving the pixel itself
    // clear, in a colour that stands out from it; a frame around the pixel.
    const int demi = cote_pixels / 2;
    const QRect cible(1 + demi * grossissement, 1 + demi * grossissement, grossissement, grossissement);
    const QRgb vise = extrait_.pixel(demi, demi);
    const QColor trait = qGray(vise) < 128 ? QColor(Qt::white) : QColor(Qt::black);
    p.setPen(QPen(trait, 0));
    p.drawLine(QPoint(1, cible.center().y()), QPoint(cible.left() - 2, cible.center().y()));
    p.drawLine(QPoint(cible.right() + 2, cible.center().y()), QPoint(cote, cible.center().y()));
    p.drawLine(QPoint(cible.center().x(), 1), QPoint(cible.center().x(), cible.top() - 2));
    p.drawLine(QPoint(cible.center().x(), cible.bottom() + 2), QPoint(cible.center().x(), cote));
    p.drawRect(cible.adjusted(-1, -1, 0, 0));
    return v;
}

void loupe::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, vue());
}

}  // namespace tavrin
