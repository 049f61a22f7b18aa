#include "straighten/redressement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/erreur.h"
#include "raster/echantillonneur.h"

namespace tavrin {

void rotation_horizon(const magasin_cadre& cadre, std::int32_t larg, std::int32_t haut,
                      etat_geometrie& g) {
    const double theta = stocker(std::atan(static_cast<reel>(g.pente_horizon)));
    g.sin_rot = stocker(std::sin(static_cast<reel>(theta)));
    g.cos_rot = stocker(std::cos(static_cast<reel>(theta)));
    // The pivot is the picture centre; the frame centre is not kept.
    g.xc = moitie(larg);
    g.yc = moitie(haut);
    const reel c = g.cos_rot, s = g.sin_rot;
    for (int k = 1; k <= 4; ++k) {
        const double dx = stocker(cadre.xp[k] - static_cast<reel>(g.xc));
        const double dy = stocker(cadre.yp[k] - static_cast<reel>(g.yc));
        g.coins[k].x = stocker((dx * c + dy * s) + g.xc);
        g.coins[k].y = stocker((-dx * s + dy * c) + g.yc);
    }
    // Height of the crossing of the frame's left and right sides, turned
    // with the picture; xdg is not needed afterwards.
    g.ydg = stocker((-(static_cast<reel>(g.xdg) - g.xc) * s + (static_cast<reel>(g.ydg) - g.yc) * c) + g.yc);
}

std::array<point_reel, 4> trapeze_perspective(std::int32_t larg, std::int32_t haut, etat_geometrie& g) {
    // Reference trapezoid: its top corners A and B are where the lines from
    // (W/2, ydg) through the picture's bottom corners cross y = 0.
    const double dernier_x = static_cast<double>(static_cast<std::int64_t>(larg) - 1);
    const double dernier_y = static_cast<double>(static_cast<std::int64_t>(haut) - 1);
    const double mi_largeur = larg / 2.0;  // the real half, not W div 2
    point_reel a = intersection(0, 0, dernier_x, 0, mi_largeur, g.ydg, 0, dernier_y);
    point_reel b = intersection(0, 0, dernier_x, 0, mi_largeur, g.ydg, dernier_x, dernier_y);
    point_reel c{dernier_x, dernier_y};
    point_reel d{0, dernier_y};

    // Reference point: the crossing of its diagonals.
    const point_reel ref = intersection(a.x, a.y, c.x, c.y, b.x, b.y, d.x, d.y);
    g.xref = ref.x;
    g.yref = ref.y;
    for (point_reel* p : {&a, &b, &c, &d}) {
        p->x = stocker(static_cast<reel>(p->x) - g.xref);
        p->y = stocker(static_cast<reel>(p->y) - g.yref);
    }

    // Side lines of the moved trapezoid, the frame's formulas with A, B, C, D
    // in the places of P1..P4. bh and bb are then the heights of its top and
    // bottom edges relative to the reference point.
    g.ag = stocker(diviser(static_cast<reel>(a.x) - d.x, static_cast<reel>(a.y) - d.y));
    g.bg = stocker(static_cast<reel>(a.x) - g.ag * static_cast<reel>(a.y));
    g.ad = stocker(diviser(static_cast<reel>(c.x) - b.x, static_cast<reel>(c.y) - b.y));
    g.bd = stocker(static_cast<reel>(c.x) - g.ad * static_cast<reel>(c.y));
    g.ah = stocker(diviser(static_cast<reel>(a.y) - b.y, static_cast<reel>(a.x) - b.x));
    g.bh = stocker(static_cast<reel>(a.y) - g.ah * static_cast<reel>(a.x));
    g.ab = stocker(diviser(static_cast<reel>(d.y) - c.y, static_cast<reel>(d.x) - c.x));
    g.bb = stocker(static_cast<reel>(d.y) - g.ab * static_cast<reel>(d.x));

    // Perspective constants: the height map y' = y*xc1 / (y - yc1) sends bh
    // to (bh-bb)/2, 0 to 0 and bb to (bb-bh)/2; the width at height y is
    // lg01 + pente_lg*y.
    const reel bh = g.bh, bb = g.bb;
    const double t = stocker((bh - bb) / 2);
    g.xc1 = stocker(diviser(bh - bb, bh + bb) * t);
    g.yc1 = stocker(diviser(2 * bb * bh, bh + bb));
    g.lg01 = stocker(static_cast<reel>(g.bd) - g.bg);
    g.pente_lg = stocker(static_cast<reel>(g.ad) - g.ag);
    return {a, b, c, d};
}

void constantes_perspective(std::int32_t larg, std::int32_t haut, etat_geometrie& g) {
    trapeze_perspective(larg, haut, g);
    for (int k = 1; k <= 4; ++k) {
        const double dx = stocker(static_cast<reel>(g.coins[k].x) - g.xref);
        const double dy = stocker(static_cast<reel>(g.coins[k].y) - g.yref);
        const double yp = stocker(diviser(dy * static_cast<reel>(g.xc1), static_cast<reel>(dy) - g.yc1));
        const double f = stocker(diviser(g.pente_lg, g.lg01) * dy + 1);
        const double xp = stocker(diviser(dx, f));
        g.coins[k].x = stocker(static_cast<reel>(xp) + g.xref);
        g.coins[k].y = stocker(static_cast<reel>(yp) + g.yref);
    }
}

void facteur_aspect(etat_geometrie& g) {
    auto& q = g.coins;
    const double sx1 = stocker(((static_cast<reel>(q[2].x) - q[1].x) + q[3].x) - q[4].x);
    const double sy1 = stocker(((static_cast<reel>(q[2].y) - q[1].y) + q[3].y) - q[4].y);
    const double sx2 = stocker(((static_cast<reel>(q[2].x) + q[1].x) - q[3].x) - q[4].x);
    const double sy2 = stocker(((static_cast<reel>(q[2].y) + q[1].y) - q[3].y) - q[4].y);

    // sx1, sy1 join the midpoints of the left and right edges (doubled),
    // sx2, sy2 those of the bottom and top edges. A level top and bottom, or
    // midpoints on one vertical, say nothing of the aspect: factor 1.
    if (std::fabs(static_cast<reel>(sy1) * sy2) > 1) {
        const reel q4 = std::fabs(diviser(diviser(-static_cast<reel>(sx1) * sx2, sy1), sy2));
        g.c_aspect = stocker(racine(racine(q4)));
    } else {
        g.c_aspect = 1.0;
    }
    g.xm = stocker((((static_cast<reel>(q[2].x) + q[1].x) + q[3].x) + q[4].x) / 4);
    g.ym = stocker((((static_cast<reel>(q[2].y) + q[1].y) + q[3].y) + q[4].y) / 4);
    if (std::fabs(static_cast<reel>(g.c_aspect)) < 0.1L) g.c_aspect = 1.0;

    // Centred corners at the same scale in both directions, kept as whole
    // numbers (Round: ties to even).
    for (int k = 1; k <= 4; ++k) {
        const double dx = stocker(static_cast<reel>(q[k].x) - g.xm);
        const double dy = stocker(static_cast<reel>(q[k].y) - g.ym);
        q[k].x = static_cast<double>(arrondir(diviser(dx, g.c_aspect)));
        q[k].y = static_cast<double>(arrondir(static_cast<reel>(dy) * g.c_aspect));
    }
}

void rotation_cadre(etat_geometrie& g) {
    auto& q = g.coins;
    // Direction of the frame's left-to-right mid-line.
    const double sx = stocker(((static_cast<reel>(q[2].x) - q[1].x) + q[3].x) - q[4].x);
    const double sy = stocker(((static_cast<reel>(q[2].y) - q[1].y) + q[3].y) - q[4].y);
    const double theta2 = stocker(std::atan(diviser(sy, sx)));
    g.cos_rot2 = stocker(std::cos(static_cast<reel>(theta2)));
    g.sin_rot2 = stocker(std::sin(static_cast<reel>(theta2)));
    // The arctangent only knows the direction up to a half turn: when the
    // mid-line points left, turn half a turn further, so that the first
    // corner stays at the top left instead of coming out upside down.
    if (sx < 0) {
        g.cos_rot2 = -g.cos_rot2;
        g.sin_rot2 = -g.sin_rot2;
    }
    const reel c = g.cos_rot2, s = g.sin_rot2;
    for (int k = 1; k <= 4; ++k) {
        const reel x = q[k].x, y = q[k].y;
        q[k].x = stocker(x * c + y * s);
        q[k].y = stocker(-x * s + y * c);
    }
}

void echelle_finale(std::int32_t larg, std::int32_t haut, etat_geometrie& g, journal_trace& j) {
    auto& q = g.coins;
    g.c2 = 1.0;
    const double w = stocker(std::fabs(static_cast<reel>(q[2].x) - q[1].x));  // top edge
    const double h = stocker(std::fabs(static_cast<reel>(q[3].y) - q[2].y));  // right edge
    // Enlarge until the frame fills 80 % of the tighter dimension; a frame
    // already that large is left as it is, none is shrunk.
    if (w < 0.8L * larg && h < 0.8L * haut) {
        const reel rx = diviser(larg, w);
        const reel ry = diviser(haut, h);
        g.c2 = stocker(std::min(rx, ry));
        g.c2 = stocker(static_cast<reel>(g.c2) / 1.25L);
    }
    const reel mx = moitie(larg), my = moitie(haut);
    for (int k = 1; k <= 4; ++k) {
        q[k].x = stocker(q[k].x * static_cast<reel>(g.c2) + mx);
        q[k].y = stocker(q[k].y * static_cast<reel>(g.c2) + my);
    }
    j.ajouter("c2=" + j.reel_(g.c2));
}

namespace {

// True when the row table describes at least larg x haut pixels of r.
bool table_couvre(const raster& r, const table_lignes& t, std::int32_t larg, std::int32_t haut) {
    return r.largeur() >= larg && table_decrit(r, t, haut);
}

}  // namespace

void verifier_tables_defaut(const jeu_images& images) {
    const std::int32_t larg = images.larg_img;
    const std::int32_t haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;
    if (!table_couvre(images.image, images.lignes_img, larg, haut) ||
        !table_couvre(images.travail1, images.lignes_t1, larg, haut))
        throw erreur(messages::indice_ligne);
}

void pixel_defaut(const jeu_images& images, const etat_geometrie& g, std::int32_t i, std::int32_t j,
                  std::uint8_t* ligne) {
    const std::int32_t larg = images.larg_img;
    const std::int32_t haut = images.haut_img;
    const position_source p = source_defaut(g, larg, haut, i, j);
    if (dans_image(bornes::ligne_blanche, p, larg, haut)) {
        const std::uint32_t pixel = echantillon_bicubique(images, source_image, p.ys, p.xs);
        std::memcpy(ligne + 4 * static_cast<std::size_t>(j), &pixel, 4);
    }
}

void passe_defaut(jeu_images& images, const etat_geometrie& g) {
    const std::int32_t larg = images.larg_img;
    const std::int32_t haut = images.haut_img;
    if (larg <= 0 || haut <= 0) return;  // no picture: nothing to read or write
    // The sampler reads kind 2 through lignes_img and the loop writes through
    // lignes_t1; refuse before touching anything if either table does not
    // describe a W x H raster (a work raster replaced since the tables were
    // built), rather than read or write outside it.
    verifier_tables_defaut(images);
    for (std::int32_t i = 0; i < haut; ++i) {
        std::uint8_t* ligne = images.lignes_t1[static_cast<std::size_t>(i)];
        for (std::int32_t jc = 0; jc < larg; ++jc) pixel_defaut(images, g, i, jc, ligne);
    }
}

}  // namespace tavrin
