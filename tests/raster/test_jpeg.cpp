#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "common/erreur.h"
#include "raster/bibliotheque_jpeg.h"
#include "raster/jpeg.h"
#include "raster/raster.h"
#include "support/fabrique_jpeg.h"
#include "support/message_erreur.h"

using namespace tavrin;
using test::espace_jpeg;
using test::options_jpeg;

namespace {

using test::message_de;

// A made-up colour profile of n bytes: its content does not matter to the
// stream, only that it comes back byte for byte.
std::vector<std::uint8_t> profil(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    std::uint32_t etat = static_cast<std::uint32_t>(n);
    for (auto& o : p) {
        etat = etat * 1664525u + 1013904223u;
        o = static_cast<std::uint8_t>(etat >> 24);
    }
    return p;
}

// The stream without its APP2 segments.
std::vector<std::uint8_t> sans_app2(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> s(jpeg.begin(), jpeg.begin() + 2);
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        const std::size_t longueur = 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        if (jpeg[i + 1] != 0xE2)
            s.insert(s.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(i + longueur));
        i += longueur;
    }
    s.insert(s.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
    return s;
}

struct erreurs_lecture {
    jpeg_error_mgr pub;
    std::jmp_buf saut;
};

// The colour profile of a stream as libjpeg alone reads it, not through the
// program's decoder.
bool profil_par_libjpeg(const std::vector<std::uint8_t>& jpeg, std::vector<std::uint8_t>& sortie) {
    jpeg_decompress_struct info;
    erreurs_lecture err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<erreurs_lecture*>(c->err)->saut, 1); };
    if (setjmp(err.saut) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* octets = nullptr;
    unsigned int longueur = 0;
    const bool present = jpeg_read_icc_profile(&info, &octets, &longueur);
    if (present) sortie.assign(octets, octets + longueur);
    std::free(octets);
    jpeg_destroy_decompress(&info);
    return present;
}

}  // namespace

TEST(Jpeg, BalayagesVidesRefusesAvecOuSansSuiviDeProgression) {
    // A small progressive picture followed by thousands of empty scans: the
    // scan limit holds whether or not someone follows the decoding.
    const auto prog = test::encoder_jpeg(test::motif(48, 32, 4), {.progressif = true});
    const auto flux = test::ajouter_balayages_vides(prog, 5000);
    std::int64_t appels = 0;
    const rappel_progression suivre = [&](std::int64_t, std::int64_t) { ++appels; };
    for (const bool avec_suivi : {false, true}) {
        SCOPED_TRACE(avec_suivi);
        raster sortie;
        EXPECT_EQ(message_de([&] { decoder_jpeg(flux.data(), flux.size(), sortie, avec_suivi ? suivre : rappel_progression{}); }),
                  message_trop_de_balayages());
    }
    EXPECT_GT(appels, 0);
}

TEST(Jpeg, ProfilDeCouleurAllerRetour) {
    const raster image = test::motif(40, 30, 3);
    for (const bool progressif : {false, true}) {
        const std::vector<std::uint8_t> sans = encoder_jpeg(image, progressif);
        {
            // None given: none written, none read back.
            SCOPED_TRACE(progressif);
            std::vector<std::uint8_t> lu;
            EXPECT_FALSE(profil_par_libjpeg(sans, lu));
            EXPECT_EQ(sans_app2(sans), sans);
            raster r;
            EXPECT_TRUE(decoder_jpeg(sans.data(), sans.size(), r, {}, true).profil_icc.empty());
        }
        // One segment, exactly one full segment, and three segments.
        for (const std::size_t taille : {std::size_t{560}, std::size_t{65519}, std::size_t{150000}}) {
            SCOPED_TRACE(testing::Message() << "progressif " << progressif << ", " << taille << " octets");
            const std::vector<std::uint8_t> p = profil(taille);
            const std::vector<std::uint8_t> avec = encoder_jpeg(image, progressif, {}, p);
            // The profile adds its segments and changes nothing else.
            EXPECT_EQ(sans_app2(avec), sans);
            std::vector<std::uint8_t> lu;
            ASSERT_TRUE(profil_par_libjpeg(avec, lu));
            EXPECT_EQ(lu, p);
            raster r1, r2;
            const bilan_decodage b = decoder_jpeg(avec.data(), avec.size(), r1, {}, true);
            EXPECT_EQ(b.profil_icc, p);
            EXPECT_FALSE(b.endommage);
            // Not asked for: not read, and the pixels are the same.
            EXPECT_TRUE(decoder_jpeg(avec.data(), avec.size(), r2).profil_icc.empty());
            ASSERT_EQ(r1.taille_octets(), r2.taille_octets());
            EXPECT_EQ(std::memcmp(r1.donnees(), r2.donnees(), r1.taille_octets()), 0);
        }
    }
}

TEST(Jpeg, FluxEndommageSignale) {
    const raster m = test::motif(64, 48, 5);
    const auto base = test::encoder_jpeg(m);
    const auto prog = test::encoder_jpeg(m, {.progressif = true});
    const auto coupe = [](const std::vector<std::uint8_t>& f, std::size_t n) {
        return std::vector<std::uint8_t>(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // Bytes of the first scan's coded data replaced by a marker code.
    auto abime = base;
    const std::size_t milieu = (test::balayages(base).front().debut + base.size()) / 2;
    abime[milieu] = 0xFF;
    abime[milieu + 1] = 0xD3;
    abime[milieu + 2] = 0x00;
    // A scan repeated: out of the progression's order.
    const auto repete = test::repeter_dernier_balayage(prog, 11);
    struct cas {
        const char* nom;
        std::vector<std::uint8_t> flux;
        bool endommage;
    };
    const cas table[] = {
        {"séquentiel entier", base, false},
        {"progressif entier", prog, false},
        {"gris entier", test::encoder_jpeg(m, {.espace = espace_jpeg::gris}), false},
        {"reprises entier", test::encoder_jpeg(m, {.intervalle_reprise = 2}), false},
        {"coupé dans les données", coupe(base, base.size() * 3 / 5), true},
        {"sans marqueur de fin", coupe(base, base.size() - 2), true},
        {"progressif coupé", coupe(prog, (test::balayages(prog)[3].debut + test::balayages(prog)[3].fin) / 2), true},
        {"données abîmées", abime, true},
        {"balayage répété", repete, true},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        raster r;
        bilan_decodage b;
        ASSERT_NO_THROW(b = decoder_jpeg(c.flux.data(), c.flux.size(), r));
        EXPECT_EQ(r.largeur(), 64);
        EXPECT_EQ(r.hauteur(), 48);
        EXPECT_EQ(b.endommage, c.endommage);
    }
}

// The message codes the decoder classifies are the library's own: its
// message table holds, at each code, the text of that warning.
TEST(Jpeg, CodesDesMessagesDeLaBibliotheque) {
    jpeg_error_mgr e;
    jpeg_std_error(&e);
    const struct {
        int code;
        const char* debut;
    } table[] = {
        {JWRN_ADOBE_XFORM, "Unknown Adobe color transform"},
        {JWRN_JFIF_MAJOR, "Warning: unknown JFIF revision"},
        {JWRN_BOGUS_ICC, "Corrupt JPEG data: bad ICC marker"},
        {JWRN_TOO_MUCH_DATA, "Application transferred too many scanlines"},
        {JWRN_ARITH_BAD_CODE, "Corrupt JPEG data: bad arithmetic code"},
        {JERR_NO_SOI, "Not a JPEG file"},
        {JERR_OUT_OF_MEMORY, "Insufficient memory"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.debut);
        ASSERT_GT(c.code, 0);
        ASSERT_LE(c.code, e.last_jpeg_message);
        EXPECT_EQ(std::string(e.jpeg_message_table[c.code]).rfind(c.debut, 0), 0u) << e.jpeg_message_table[c.code];
    }
}

// A segment inserted right after the stream's SOI.
std::vector<std::uint8_t> avec_segment(const std::vector<std::uint8_t>& jpeg, std::uint8_t marqueur,
                                       const std::vector<std::uint8_t>& contenu) {
    const std::size_t longueur = contenu.size() + 2;
    std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, marqueur, static_cast<std::uint8_t>(longueur >> 8),
                                   static_cast<std::uint8_t>(longueur)};
    f.insert(f.end(), contenu.begin(), contenu.end());
    f.insert(f.end(), jpeg.begin() + 2, jpeg.end());
    return f;
}

// An APP2 colour-profile segment numbered seq of nb, holding n bytes.
std::vector<std::uint8_t> segment_icc(std::uint8_t seq, std::uint8_t nb, std::size_t n) {
    std::vector<std::uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, nb};
    c.resize(c.size() + n, 0x41);
    return c;
}

// Warnings about the file's labels leave the picture whole: the load says
// nothing of damage. A colour profile whose segments do not make one is
// left out and said so.
TEST(Jpeg, AvertissementsSurLesEtiquettes) {
    const raster m = test::motif(64, 48, 9);
    const auto base = test::encoder_jpeg(m);
    // The encoder writes a JFIF APP0 first: its major revision is byte 11.
    auto jfif2 = base;
    ASSERT_EQ(jfif2[3], 0xE0);
    jfif2[11] = 2;
    const std::vector<std::uint8_t> adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 7};
    struct cas {
        const char* nom;
        std::vector<std::uint8_t> flux;
        bool profil_refuse;
    };
    const cas table[] = {
        {"profil : segment 2 sur 1", avec_segment(base, 0xE2, segment_icc(2, 1, 40)), true},
        {"profil : segment 0", avec_segment(base, 0xE2, segment_icc(0, 1, 40)), true},
        {"profil : segment 1 sur 2 seul", avec_segment(base, 0xE2, segment_icc(1, 2, 40)), true},
        {"profil : segment répété",
         avec_segment(avec_segment(base, 0xE2, segment_icc(1, 2, 40)), 0xE2, segment_icc(1, 2, 40)), true},
        {"révision JFIF inconnue", jfif2, false},
        {"transformation Adobe inconnue", avec_segment(base, 0xEE, adobe), false},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        raster r;
        bilan_decodage b;
        ASSERT_NO_THROW(b = decoder_jpeg(c.flux.data(), c.flux.size(), r, {}, true));
        EXPECT_FALSE(b.endommage);
        EXPECT_EQ(b.profil_icc_refuse, c.profil_refuse);
        EXPECT_TRUE(b.profil_icc.empty());
        decodeur_lignes d(c.flux.data(), c.flux.size(), {}, true);
        EXPECT_EQ(d.profil_icc_refuse(), c.profil_refuse);
    }
}

// What the decoder makes of the bytes: the error's message, or the pixels
// and whether it had to mend the stream.
std::string decodage(const std::vector<std::uint8_t>& f) {
    raster r;
    try {
        const bilan_decodage b = decoder_jpeg(f.data(), f.size(), r, {}, true);
        std::string s = std::to_string(r.largeur()) + "x" + std::to_string(r.hauteur()) + (b.endommage ? " E" : "") +
                        (b.profil_icc_refuse ? " P" : "") + " " + std::to_string(b.profil_icc.size()) + " ";
        for (std::int32_t y = 0; y < r.hauteur(); ++y)
            for (std::int32_t x = 0; x < r.largeur(); ++x) s.append(reinterpret_cast<const char*>(r.ligne(y) + 4 * x), 3);
        return s;
    } catch (const erreur& e) {
        return e.message();
    } catch (const std::bad_alloc&) {
        return "mémoire";
    }
}

// The end the reader finds, whether the bytes come at once or a few at a
// time, is one the decoder never goes past: the stream cut there decodes
// as the whole, for every file of the fuzzing corpus (damaged, truncated
// and hostile streams) and for streams followed by anything.
TEST(Jpeg, FinDuFluxCommeLaVoitLeDecodeur) {
    std::vector<std::vector<std::uint8_t>> fichiers;
    for (const char* dossier : {"corpus", "regressions"}) {
        const std::filesystem::path p = std::filesystem::path(TAVRIN_DONNEES_TEST) / dossier;
        if (!std::filesystem::is_directory(p)) continue;
        for (const auto& e : std::filesystem::directory_iterator(p)) {
            std::ifstream in(e.path(), std::ios::binary);
            fichiers.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    ASSERT_GT(fichiers.size(), 100u);
    const raster m = test::motif(40, 30, 2);
    for (auto f : {test::encoder_jpeg(m), test::encoder_jpeg(m, {.progressif = true}),
                   test::encoder_jpeg(m, {.intervalle_reprise = 1}), test::encoder_jpeg(m, {.arithmetique = true})}) {
        // Trailing bytes that look like markers, an end marker included.
        f.insert(f.end(), {0x00, 0xFF, 0xD9, 0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xFF, 0xD8});
        fichiers.push_back(f);
    }
    std::size_t coupes = 0;
    for (const auto& f : fichiers) {
        fin_flux_jpeg entier;
        const std::size_t fin = entier.chercher(f.data(), f.size());
        fin_flux_jpeg morceaux;
        std::size_t fin_morceaux = 0;
        for (std::size_t n = 1; n <= f.size() && fin_morceaux == 0; n += 1 + n % 7) fin_morceaux = morceaux.chercher(f.data(), n);
        if (fin_morceaux == 0) fin_morceaux = morceaux.chercher(f.data(), f.size());
        EXPECT_EQ(fin_morceaux, fin);
        if (fin == 0 || fin == f.size()) continue;
        ++coupes;
        ASSERT_LT(fin, f.size());
        const std::vector<std::uint8_t> coupe(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(fin));
        EXPECT_EQ(decodage(coupe), decodage(f)) << fin << " / " << f.size();
    }
    EXPECT_GE(coupes, 4u);
}

TEST(Jpeg, ManqueDeMemoireDuDecodeur) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "le sanitizer réserve plus d'espace d'adressage que la limite";
#else
    // A progressive 4:4:4 file announcing 6000 x 6000 (padded with a
    // comment to hold that many pixels): the library's buffer of
    // coefficients needs 216 MB, and the address space has room for 160 MB
    // more than the test uses.
    const auto petit = test::encoder_jpeg(test::motif(48, 32, 2), {.progressif = true, .sous_echantillonne = false});
    const auto flux = test::avec_commentaire(test::changer_dimensions(petit, 6000, 6000), 150000);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto decoder_sous_limite = [&] {
        std::uint64_t utilise = 0;
        std::FILE* statut = std::fopen("/proc/self/statm", "r");
        if (statut == nullptr || std::fscanf(statut, "%lu", &utilise) != 1) std::_Exit(5);
        std::fclose(statut);
        const rlim_t limite = utilise * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{160} << 20);
        const rlimit l{limite, limite};
        ::setrlimit(RLIMIT_AS, &l);
        raster r;
        try {
            decoder_jpeg(flux.data(), flux.size(), r);
        } catch (const std::bad_alloc&) {
            std::_Exit(3);
        } catch (const erreur& e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::_Exit(4);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(decoder_sous_limite(), testing::ExitedWithCode(3), "");
#endif
}

// ---- bounds on the work per byte ----------------------------------------------------

TEST(Jpeg, DensiteDePixelsParOctet) {
    struct cas {
        std::int32_t largeur, hauteur;
        std::uint64_t taille;
        bool refuse;
    };
    const cas table[] = {
        {1024, 1024, 1, false},      // a megapixel whatever the size
        {1025, 1024, 4100, false},   // 256 pixels a byte exactly
        {1025, 1024, 4099, true},    // one byte short
        {1, 1048577, 4096, true},
        {16384, 16384, 691, true},   // an arithmetic-coded bomb's figures
        {16384, 16384, 1u << 20, false},
        {65535, 65535, 16776704, true},  // 65535 x 65535 / 256 = 16776704.004
        {65535, 65535, 16776705, false},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(testing::Message() << c.largeur << " x " << c.hauteur << ", " << c.taille << " octets");
        const std::string m = message_de([&] { verifier_densite_jpeg(c.largeur, c.hauteur, c.taille); });
        EXPECT_EQ(m, c.refuse ? message_donnees_trop_courtes(c.largeur, c.hauteur, c.taille) : "");
    }
    EXPECT_EQ(message_donnees_trop_courtes(16384, 16384, 691),
              "Fichier JPEG refusé : 691 octets de données pour une image de 16384 × 16384 pixels, beaucoup trop peu");
}

// Small files announcing a picture their data cannot hold, as a hostile
// sender would make them: refused before the decoder makes the picture up.
TEST(Jpeg, BombesRefusees) {
    const raster petit = test::motif(16, 16, 6);
    const auto prog = test::encoder_jpeg(petit, {.progressif = true});
    const auto aprog = test::encoder_jpeg(petit, {.progressif = true, .arithmetique = true});
    // A megapixel (within the free allowance) with empty scans: each one
    // goes over the picture's blocks again for a dozen bytes.
    const auto balayages = [&](const std::vector<std::uint8_t>& f, std::size_t n) {
        return test::changer_dimensions(test::ajouter_balayages_vides(f, n), 1024, 1024);
    };
    struct cas {
        const char* nom;
        std::vector<std::uint8_t> flux;
        std::string message;  // "" : decoded
    };
    const auto dense = [](const std::vector<std::uint8_t>& f, std::uint16_t l, std::uint16_t h) {
        const auto g = test::changer_dimensions(f, l, h);
        return cas{"", g, message_donnees_trop_courtes(l, h, g.size())};
    };
    std::vector<cas> table = {
        dense(test::encoder_jpeg(petit), 4000, 3000),
        dense(test::encoder_jpeg(petit, {.arithmetique = true}), 16384, 16384),
        dense(aprog, 16384, 16384),
        dense(prog, 2000, 1500),
        {"", balayages(prog, 40), ""},
        {"", balayages(prog, 85), message_travail_excessif()},
        {"", balayages(aprog, 2), ""},
        {"", balayages(aprog, 25), message_travail_excessif()},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(testing::Message() << c.flux.size() << " octets, " << test::balayages(c.flux).size()
                                        << " balayages : " << c.message);
        raster r;
        EXPECT_EQ(message_de([&] { decoder_jpeg(c.flux.data(), c.flux.size(), r); }), c.message);
    }
}

TEST(Jpeg, DecodageParLignesCommeDecodageEntier) {
    // Rows asked for in uneven steps give the very pixels and facts of the
    // whole decoding, for baseline, progressive (all scans read by the
    // constructor), greyscale and a mended stream; the bytes gone past only
    // grow and the stream is all gone past at the end.
    struct cas {
        const char* nom;
        test::options_jpeg o;
        bool tronque;
    };
    const cas table[] = {
        {"sequentiel", {}, false},
        {"progressif", {.progressif = true}, false},
        {"gris", {.espace = test::espace_jpeg::gris}, false},
        {"reprises 4:4:4", {.intervalle_reprise = 3, .sous_echantillonne = false}, false},
        {"tronque", {}, true},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.nom);
        std::vector<std::uint8_t> flux = test::encoder_jpeg(test::motif(203, 77, 9), c.o);
        if (c.tronque) flux.resize(flux.size() * 2 / 3);
        raster attendu;
        const bilan_decodage b = decoder_jpeg(flux.data(), flux.size(), attendu, {}, true);

        decodeur_lignes d(flux.data(), flux.size(), {}, true);
        ASSERT_EQ(d.largeur(), attendu.largeur());
        ASSERT_EQ(d.hauteur(), attendu.hauteur());
        EXPECT_EQ(d.profil_icc(), b.profil_icc);
        raster obtenu;
        obtenu.redimensionner(d.largeur(), d.hauteur());
        std::size_t passes = d.consommes();
        EXPECT_LE(passes, flux.size());
        for (const std::int32_t pas : {1, 5, 16, 40, 1000}) {
            const std::int32_t voulues = std::min(d.hauteur(), d.lues() + pas);
            EXPECT_EQ(d.lire(obtenu, d.lues() + pas), voulues);
            EXPECT_GE(d.consommes(), passes);
            passes = d.consommes();
        }
        ASSERT_EQ(d.lues(), d.hauteur());
        EXPECT_EQ(d.lire(obtenu, d.hauteur() + 5), d.hauteur());
        const bilan_decodage fin = d.terminer();
        EXPECT_EQ(fin.endommage, b.endommage);
        EXPECT_EQ(fin.endommage, c.tronque);
        for (std::int32_t y = 0; y < attendu.hauteur(); ++y)
            for (std::int32_t x = 0; x < attendu.largeur(); ++x)
                ASSERT_EQ(std::memcmp(obtenu.ligne(y) + 4 * x, attendu.ligne(y) + 4 * x, 3), 0) << x << "," << y;
    }
}
