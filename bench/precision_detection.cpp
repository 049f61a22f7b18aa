// How often the frame search finds the sheet, on generated photographs of
// known corners (support/scenes_detection.h). Run by hand:
//
//   build/bench_precision_detection [--lignes=SOURCE] [NOMBRE [GRAINE [DOSSIER]]]
//
// SOURCE picks where the straight lines come from: hough (ours, the
// default), hough-opencv, hough-p-opencv or lsd-opencv.
//
// Prints, per background, the sheets whose corners are all within 0.2 % of
// the picture's diagonal (correct), within 1 % (usable), beyond 2 % yet
// given (wrong), and refused; then the pictures that must be refused (a
// corner outside, no sheet at all). With DOSSIER, every picture not correct
// is written there as a PNG-free raw JPEG for a look.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "detection/detection.h"
#include "raster/jpeg.h"
#include "support/scenes_detection.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Scores the frame search against scenes whose corners are known. The main loop renders each
// scene, runs trouver_cadre on the pixels alone, and turns the worst corner gap into a fraction of
// the diagonal, which feeds one ligne_table per background. A second loop feeds 30 scenes without
// a whole sheet, where a refusal is the good answer. The columns need not add up to the total: a
// gap of 1.5 % is counted in total alone. The score does not change the exit code, so the printed
// tables have to be read.
struct ligne_table {
    int total = 0, correct = 0, utilisable = 0, faux = 0, refuse = 0;
};

// An empty dossier turns writing off, so callers need not test for it. The folder must already
// exist, since fopen does not create it; a picture that cannot be opened is skipped and the run
// goes on.
void ecrire(const std::string& dossier, const std::string& nom, const raster& r) {
    if (dossier.empty()) return;
    const std::vector<std::uint8_t> octets = tavrin::encoder_jpeg(r, false);
    if (FILE* f = std::fopen((dossier + "/" + nom + ".jpg").c_str(), "wb")) {
        std::fwrite(octets.data(), 1, octets.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    reglages_detection reglages;
    if (argc > 1 && std::strncmp(argv[1], "--lignes=", 9) == 0) {
        const std::string source = argv[1] + 9;
        if (source == "hough") reglages.lignes = source_lignes::hough_oriente;
        else if (source == "hough-opencv") reglages.lignes = source_lignes::hough_opencv;
        else if (source == "hough-p-opencv") reglages.lignes = source_lignes::hough_p_opencv;
        else if (source == "lsd-opencv") reglages.lignes = source_lignes::lsd_opencv;
        else {
            std::fprintf(stderr, "source de lignes inconnue : %s\n", source.c_str());
            return 2;
        }
        // Dropping the option puts the positional arguments back at 1 to 3: after
        // "--lignes=lsd-opencv 50 3", argv[1] is "50". This is why the option is recognised in
        // first place only.
        --argc, ++argv;
    }
    const int nombre = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::uint32_t graine = argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 1;
    const std::string dossier = argc > 3 ? argv[3] : "";
    std::map<std::string, ligne_table> table;
    double temps_total = 0;
    int essais = 0;
    const std::vector<scene_detection> jeu = jeu_de_scenes(graine, nombre);
    for (std::size_t i = 0; i < jeu.size(); ++i) {
        const scene_detection& s = jeu[i];
        photo_scene p(s);
        const raster r = p.rendre();
        // The clock starts after the rendering, so the mean time printed at the end covers the
        // search alone.
        const auto debut = std::chrono::steady_clock::now();
        const cadre_trouve c = trouver_cadre(r, reglages);
        temps_total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
        ++essais;
        // The first scene of a background creates its row with zero counts; the map then lists the
        // rows in order of name.
        ligne_table& l = table[nom_fond(s.fond)];
        ++l.total;
        const double diagonale = std::hypot(s.vue.larg, s.vue.haut);
        std::string verdict;
        if (!c.trouve) {
            ++l.refuse;
            verdict = "refusé (" + c.raison + ")";
        } else {
            std::array<double, 8> t{};
            // Corners are flattened as x, y pairs, corner k at 2k and 2k + 1, the form pire_ecart
            // takes beside the true corners.
            for (std::size_t k = 0; k < 4; ++k) t[2 * k] = c.coins[k].x, t[2 * k + 1] = c.coins[k].y;
            const double e = pire_ecart(p.coins(), t) / diagonale;
            // With a 5000-pixel diagonal, a gap of 8 pixels (0.0016) is correct, 40 (0.008) usable
            // and 150 (0.03) wrong.
            if (e <= 0.002) ++l.correct;
            else if (e <= 0.01) ++l.utilisable;
            if (e > 0.02) ++l.faux;
            if (e > 0.002) verdict = "écart " + std::to_string(e * 100) + " %";
        }
        // An empty verdict means correct; all other scenes, refusals included, are printed and
        // saved.
        if (!verdict.empty()) {
            std::printf("scène %zu (%s, contenu %d, coins %d, ombre %d, f %.0f, incl %.0f, roulis %.0f, q %d) : %s\n", i,
                        nom_fond(s.fond), static_cast<int>(s.contenu), static_cast<int>(s.coins), s.ombre ? 1 : 0,
                        s.vue.focale_mm, s.vue.inclinaison, s.vue.roulis, s.qualite, verdict.c_str());
            ecrire(dossier, "scene" + std::to_string(i), r);
        }
    }

    std::printf("\n| fond | feuilles | correct (0,2 %%) | utilisable (1 %%) | faux (> 2 %%) | refusé |\n");
    std::printf("|---|---|---|---|---|---|\n");
    ligne_table somme;
    for (const auto& [nom, l] : table) {
        std::printf("| %s | %d | %d | %d | %d | %d |\n", nom.c_str(), l.total, l.correct, l.utilisable, l.faux, l.refuse);
        somme.total += l.total, somme.correct += l.correct, somme.utilisable += l.utilisable;
        somme.faux += l.faux, somme.refuse += l.refuse;
    }
    // The floor of 1 keeps the percentage defined when no scene was run.
    std::printf("| tous | %d | %d (%.1f %%) | %d | %d | %d |\n", somme.total, somme.correct,
                100.0 * somme.correct / std::max(1, somme.total), somme.utilisable, somme.faux, somme.refuse);

    // Pictures that must be refused.
    int refusees = 0, a_refuser = 0;
    std::printf("\nÀ refuser :\n");
    for (int i = 0; i < 30; ++i) {
        scene_detection s;
        // Seed 1 gives 77 to 106 and seed 2 gives 154 to 183: the step of 77 exceeds the 30
        // scenes, so neighbouring seeds share none.
        s.graine = graine * 77 + static_cast<std::uint32_t>(i);
        s.fond = static_cast<fond_scene>(i % 4);
        if (i < 12) {
            // The values run 1, 2, 3 and skip 0. The labels in genre follow the same i % 3, so
            // they must change together with the order of sans_feuille.
            s.vide = static_cast<sans_feuille>(1 + i % 3);
        } else {
            s.vue.remplissage = 0.7;
            s.vue.roulis = (i % 5) * 7.0;
            // The sideways shift changes sign at each scene and the vertical one cycles through
            // -0.3, 0 and 0.3 of the height: i = 13 gives +0.45 of the width and no vertical
            // shift.
            s.decalage_x = (i % 2 ? 1 : -1) * 0.45 * s.vue.larg;
            s.decalage_y = (i % 3 - 1) * 0.3 * s.vue.haut;
        }
        photo_scene p(s);
        const raster r = p.rendre();
        const cadre_trouve c = trouver_cadre(r, reglages);
        ++a_refuser;
        if (!c.trouve) ++refusees;
        const char* genre = i < 12 ? (i % 3 == 0 ? "paysage" : (i % 3 == 1 ? "texture" : "façade")) : "coin dehors";
        std::printf("  %-12s %2d : %s\n", genre, i, c.trouve ? "DONNÉ" : c.raison.c_str());
        if (c.trouve) ecrire(dossier, "refus" + std::to_string(i), r);
    }
    std::printf("refusées : %d / %d\n", refusees, a_refuser);
    std::printf("temps moyen de recherche : %.1f ms\n", temps_total / std::max(1, essais));
    return 0;
}
