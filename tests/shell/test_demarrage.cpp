/*
 * Checks what starting, loading and reloading do to one program state: the file name it keeps,
 * whether a picture is ready, and what becomes of the frame. The fixture writes two JPEG files of
 * different sizes into a temporary directory, so the picture's width tells which one was loaded. A
 * successful start installs a default frame; later loads clear its two flags but leave its points
 * alone. Failures are checked by their exact message and by the state they leave behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "shell/commandes.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"
#include "support/message_erreur.h"

using namespace tavrin;

namespace {

using test::message_de;

// The loop includes index max_points, and index 0 too, so a stray value in any of these slots
// counts as a frame.
bool cadre_vide(const magasin_cadre& c) {
    for (int i = 0; i <= max_points; ++i)
        if (c.xp[i] != 0 || c.yp[i] != 0) return false;
    return c.nb_points == 0;
}

// Points are stored from index 1, hence the i + 1. The fifth repeats the first, (246, 138), which
// closes the outline of four corners.
bool cadre_integre(const magasin_cadre& c) {
    const int x[] = {246, 476, 383, 4, 246}, y[] = {138, 159, 370, 316, 138};
    for (int i = 0; i < 5; ++i)
        if (c.xp[i + 1] != x[i] || c.yp[i + 1] != y[i]) return false;
    return c.nb_points == 5;
}

struct Demarrage : ::testing::Test {
    // Must stay declared before photo and autre: members are initialised in order, and both files
    // are written into this directory.
    test::dossier_temp dossier;
    etat_tavrin e;
    const std::string photo = test::ecrire_jpeg(dossier, "photo.jpg", test::motif(640, 480));
    const std::string autre = test::ecrire_jpeg(dossier, "autre.jpg", test::motif(1500, 1000, 7));
};

TEST_F(Demarrage, SansArgumentFenetreVide) {
    demarrer(e, {});
    EXPECT_EQ(e.nom_fichier, "");
    EXPECT_FALSE(e.images.prete());
    EXPECT_TRUE(cadre_vide(e.cadre));
}

TEST_F(Demarrage, PremierArgumentChargeEtCadreIntegreInstalle) {
    // Only the first argument counts: the size expected below is 640 x 480, not the 1500 x 1000 of
    // the second file.
    demarrer(e, {photo, autre});
    EXPECT_EQ(e.nom_fichier, photo);
    EXPECT_TRUE(e.images.prete());
    EXPECT_EQ(e.images.larg_img, 640);
    EXPECT_EQ(e.images.haut_img, 480);
    EXPECT_TRUE(cadre_integre(e.cadre));
    EXPECT_FALSE(e.cadre.trace_en_cours);
    EXPECT_FALSE(e.cadre.redresse);
}

// A start that fails keeps the name, installs no frame and leaves no picture.
struct CasEchec {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* nom;
    // A function rather than a path, because the directory exists only once the fixture of the
    // running test is built.
    std::string (*fichier)(const test::dossier_temp&);
    std::string (*message)(const std::string& chemin);
};

// GoogleTest finds this by argument type and prints the label instead of the raw bytes of the
// parameter.
void PrintTo(const CasEchec& c, std::ostream* os) { *os << c.nom; }

class DemarrageEchoue : public Demarrage, public ::testing::WithParamInterface<CasEchec> {};

TEST_P(DemarrageEchoue, NomGardeSansCadreNiImage) {
    const std::string chemin = GetParam().fichier(dossier);
    EXPECT_EQ(message_de([&] { demarrer(e, {chemin}); }), GetParam().message(chemin));
    EXPECT_EQ(e.nom_fichier, chemin);
    EXPECT_TRUE(cadre_vide(e.cadre));
    EXPECT_FALSE(e.images.prete());
    // "Recharger" tries the same file again, with the same outcome.
    EXPECT_EQ(message_de([&] { recharger(e); }), GetParam().message(chemin));
    EXPECT_TRUE(cadre_vide(e.cadre));
}

// The cases are a missing file, content that is not a JPEG, an empty file and a real JPEG of a
// single row. Only the first message contains the path. The empty file has its own message,
// distinct from the decoder's error 52 given for text.
INSTANTIATE_TEST_SUITE_P(
    Demarrage, DemarrageEchoue,
    ::testing::Values(
        CasEchec{"absent", [](const test::dossier_temp& d) { return d / "absent.jpg"; },
                 [](const std::string& c) { return "Impossible d'ouvrir le fichier " + c; }},
        CasEchec{"texte", [](const test::dossier_temp& d) { return d.ecrire("lisezmoi.txt", "Bonjour\n"); },
                 [](const std::string&) { return std::string("Erreur JPEG #52"); }},
        CasEchec{"vide", [](const test::dossier_temp& d) { return d.ecrire("vide.jpg", ""); },
                 [](const std::string&) { return std::string(messages::division_par_zero); }},
        CasEchec{"une_ligne",
                 [](const test::dossier_temp& d) { return test::ecrire_jpeg(d, "ligne.jpg", test::motif(300, 1)); },
                 [](const std::string&) { return std::string(messages::indice_ligne); }}),
    [](const auto& info) { return std::string(info.param.nom); });

// With no start before it, the name is still empty, so the message stops right after the blank
// that precedes the name.
TEST_F(Demarrage, RechargerSansFichierBlancFinal) {
    EXPECT_EQ(message_de([&] { recharger(e); }), "Impossible d'ouvrir le fichier ");
}

TEST_F(Demarrage, ChargerNeRetientLeNomQuApresLaLecture) {
    demarrer(e, {photo});
    const std::string absent = dossier / "absent.jpg";
    EXPECT_EQ(message_de([&] { charger(e, absent); }), "Impossible d'ouvrir le fichier " + absent);
    EXPECT_EQ(e.nom_fichier, photo);
    EXPECT_EQ(e.images.larg_img, 640) << "a failed load leaves the picture";

    // The extension says JPEG but the content is text. The decoder rejects it, and the earlier
    // name and picture both survive.
    const std::string texte = dossier.ecrire("texte.jpg", "du texte");
    EXPECT_EQ(message_de([&] { charger(e, texte); }), "Erreur JPEG #52");
    EXPECT_EQ(e.nom_fichier, photo);
    EXPECT_TRUE(e.images.prete());

    charger(e, autre);
    EXPECT_EQ(e.nom_fichier, autre);
    EXPECT_EQ(e.images.larg_img, 1500);
    EXPECT_TRUE(e.images.image2_visible);
    EXPECT_TRUE(cadre_integre(e.cadre)) << "loading keeps the frame";

    // The file is read, so its name is kept; only the preparation fails.
    const std::string vide = dossier.ecrire("vide.jpg", "");
    // Unlike the two failures above, this one replaces the name and leaves no picture ready, so
    // the previous picture is lost.
    EXPECT_EQ(message_de([&] { charger(e, vide); }), messages::division_par_zero);
    EXPECT_EQ(e.nom_fichier, vide);
    EXPECT_FALSE(e.images.prete());
}

TEST_F(Demarrage, RechargerRevientAuFichier) {
    demarrer(e, {autre});
    jeu_images& j = e.images;
    // A copy of the pixels as loaded, the reference for both comparisons at the end.
    const raster lu = j.image;
    // Blanking the work raster and showing it gives the reload something to undo.
    std::memset(j.travail1.donnees(), 0, j.travail1.taille_octets());
    afficher_resultat(j, &j.travail1);
    e.cadre.redresse = true;
    // The installed frame has 476 here, so finding 999 after the reload proves that the frame was
    // not installed again.
    e.cadre.xp[2] = 999;

    recharger(e);
    EXPECT_FALSE(e.cadre.redresse);
    EXPECT_EQ(e.cadre.xp[2], 999) << "the frame store is left as it was";
    // Addresses are compared, not pixels: the lower picture must be the loaded raster itself, no
    // longer a separate result.
    EXPECT_EQ(&j.image2(), &j.image);
    EXPECT_EQ(std::memcmp(j.image.donnees(), lu.donnees(), lu.taille_octets()), 0);
    EXPECT_EQ(std::memcmp(j.travail1.donnees(), lu.donnees(), lu.taille_octets()), 0);
}

}  // namespace

TEST_F(Demarrage, ChaqueChargementRemetLesDrapeauxEtGardeLeCadre) {
    // A new picture unblocks tracing and is not straightened; the frame's
    // points stay as they were, for the next straightening.
    struct cas {
        const char* nom;
        // One signature lets both commands share the loop; recharger ignores the name and reads
        // the photo again.
        void (*commande)(etat_tavrin&, const std::string&);
    };
    const cas table[] = {
        {"charger", [](etat_tavrin& e, const std::string& f) { charger(e, f); }},
        {"recharger", [](etat_tavrin& e, const std::string&) { recharger(e); }},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        // Hides the fixture's e, so each command begins from a fresh state.
        etat_tavrin e;
        demarrer(e, {photo});
        e.cadre.xp[2] = 400;
        // A start leaves both flags false, so they are raised here; otherwise the checks below
        // would pass even if nothing reset them.
        e.cadre.trace_en_cours = true;
        e.cadre.redresse = true;
        // Copied after the edits, so it holds 400 in xp[2]; a load that put back the default 476
        // would fail the comparison.
        const magasin_cadre avant = e.cadre;
        t.commande(e, autre);
        EXPECT_FALSE(e.cadre.trace_en_cours);
        EXPECT_FALSE(e.cadre.redresse);
        EXPECT_EQ(e.cadre.nb_points, 5);
        EXPECT_EQ(e.cadre.xp, avant.xp);
        EXPECT_EQ(e.cadre.yp, avant.yp);
    }
}
