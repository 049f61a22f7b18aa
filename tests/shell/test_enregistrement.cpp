#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/erreur.h"
#include "shell/commandes.h"
#include "raster/jpeg.h"
#include "shell/enregistrement.h"
#include "shell/fichiers.h"
#include "support/decodage_jpeg.h"
#include "support/dossier_temp.h"
#include "support/fabrique_jpeg.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::uint8_t> octets_de(const std::string& chemin) {
    const std::string s = lire(chemin);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::set<std::string> contenu(const fs::path& dossier) {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) noms.insert(e.path().filename().string());
    return noms;
}

template <class F>
std::string message_de(F f) {
    try {
        f();
    } catch (const erreur& e) {
        return e.message();
    }
    return "";
}

// A state holding a small picture as the picture shown and saved.
etat_tavrin etat_avec_image(std::int32_t larg, std::int32_t haut, bool progressif = false) {
    etat_tavrin e;
    raster& r = e.images.image;
    r.redimensionner(larg, haut);
    for (std::int32_t y = 0; y < haut; ++y)
        for (std::int32_t x = 0; x < larg * 4; ++x) r.ligne(y)[x] = static_cast<std::uint8_t>(x * 3 + y * 5);
    e.images.larg_img = larg;
    e.images.haut_img = haut;
    e.images.image_jpeg.progressif = progressif;
    return e;
}

// Makes one chosen system call fail with a chosen errno; counts the calls.
class systeme_en_panne : public systeme_fichiers {
public:
    enum etape { aucune, ouvrir_, ecrire_, synchroniser_, fermer_, renommer_ };
    etape panne = aucune;
    int code = EIO;
    int ecritures_courtes = 0;  // the first n writes write one byte only
    int interruptions = 0;      // the first n writes are interrupted (EINTR)
    int fichiers_ouverts = 0;

    int ouvrir(const char* nom, int drapeaux, mode_t mode) override {
        if (panne == ouvrir_) return echouer();
        const int fd = systeme_fichiers::ouvrir(nom, drapeaux, mode);
        if (fd >= 0) ++fichiers_ouverts;
        return fd;
    }
    ssize_t ecrire(int fd, const void* p, std::size_t n) override {
        if (panne == ecrire_) return echouer();
        if (interruptions > 0) {
            --interruptions;
            errno = EINTR;
            return -1;
        }
        if (ecritures_courtes > 0) {
            --ecritures_courtes;
            return systeme_fichiers::ecrire(fd, p, 1);
        }
        return systeme_fichiers::ecrire(fd, p, n);
    }
    int synchroniser(int fd) override { return panne == synchroniser_ ? echouer() : systeme_fichiers::synchroniser(fd); }
    int fermer(int fd) override {
        --fichiers_ouverts;
        if (panne == fermer_) {
            systeme_fichiers::fermer(fd);  // the descriptor is gone either way
            return echouer();
        }
        return systeme_fichiers::fermer(fd);
    }
    int renommer(const char* de, const char* vers) override {
        return panne == renommer_ ? echouer() : systeme_fichiers::renommer(de, vers);
    }

private:
    int echouer() {
        errno = code;
        return -1;
    }
};

// A small file system of its own (tmpfs) mounted on a directory for the
// time of a test: a disk that fills up, or one that refuses every write.
// Mounting needs root; elsewhere the test using it is skipped.
class petit_disque {
public:
    petit_disque(const std::string& chemin, const char* options) : chemin_(chemin) {
        fs::create_directories(chemin_);
        monte_ = ::mount("tmpfs", chemin_.c_str(), "tmpfs", 0, options) == 0;
        if (!monte_) erreur_ = std::strerror(errno);
    }
    ~petit_disque() {
        if (monte_) ::umount2(chemin_.c_str(), MNT_DETACH);
    }
    petit_disque(const petit_disque&) = delete;
    petit_disque& operator=(const petit_disque&) = delete;

    bool monte() const { return monte_; }
    const std::string& erreur() const { return erreur_; }
    // Read-only from now on (what was written stays readable).
    bool lecture_seule() {
        return ::mount("tmpfs", chemin_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::uint64_t octets_libres() const {
        struct statvfs v;
        return ::statvfs(chemin_.c_str(), &v) == 0 ? std::uint64_t{v.f_bavail} * v.f_frsize : 0;
    }

private:
    std::string chemin_;
    bool monte_ = false;
    std::string erreur_;
};

// Runs f and returns its text; as root, in a child process that has become
// the user and group "nobody" (65534), so that permission bits apply.
template <class F>
std::string sans_privilege(F f) {
    if (::geteuid() != 0) return f();
    int tube[2];
    if (::pipe(tube) != 0) return "pipe impossible";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        std::string texte = "setuid impossible";
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) texte = f();
        const ssize_t n = ::write(tube[1], texte.data(), texte.size());
        ::_exit(n == static_cast<ssize_t>(texte.size()) ? 0 : 1);
    }
    ::close(tube[1]);
    std::string texte;
    char tampon[256];
    ssize_t n;
    while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0) texte.append(tampon, static_cast<std::size_t>(n));
    ::close(tube[0]);
    int etat = 0;
    ::waitpid(pid, &etat, 0);
    return texte;
}

// A state whose picture encodes to far more than 64 KB (fine texture).
etat_tavrin etat_avec_grande_image() {
    etat_tavrin e;
    e.images.image = test::motif(800, 600, 13);
    e.images.larg_img = 800;
    e.images.haut_img = 600;
    return e;
}

}  // namespace

TEST(Enregistrer, EcritLeFluxEtLeGardeCommeDonneesDeLImage) {
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(40, 30, true);
    e.images.image_jpeg.donnees = {0xFF, 0xD8, 1, 2, 3};  // the file loaded earlier
    e.images.image_jpeg.gris = true;
    const std::string nom = d / "sortie.jpg";
    enregistrer(e, nom);
    const auto ecrit = octets_de(nom);
    EXPECT_EQ(ecrit, e.images.image_jpeg.donnees);
    EXPECT_EQ(ecrit, encoder_jpeg(e.images.image, true));
    EXPECT_TRUE(e.images.image_jpeg.progressif);  // the setting is kept for the next save
    EXPECT_FALSE(e.images.image_jpeg.gris);
    EXPECT_EQ(e.images.image_jpeg.largeur, 40);
    EXPECT_EQ(e.images.image_jpeg.hauteur, 30);
    EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"sortie.jpg"});
}

TEST(Enregistrer, EnregistreLImageAfficheeEnDessousSiElleEstSeparee) {
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(40, 30);
    // A result shown in Image2, of another size than the picture as prepared.
    e.images.image2_copie.redimensionner(20, 10);
    std::memset(e.images.image2_copie.donnees(), 0, e.images.image2_copie.taille_octets());
    e.images.image2_separee = true;
    enregistrer(e, d / "resultat.jpg");
    const test::jpeg_relu r = test::relire_jpeg(octets_de(d / "resultat.jpg"));
    EXPECT_EQ(r.largeur, 20);
    EXPECT_EQ(r.hauteur, 10);
}

TEST(Enregistrer, RapideDeuxFoisDonneLesMemesOctets) {
    test::dossier_temp d;
    const fs::path avant = fs::current_path();
    fs::current_path(d.chemin());
    etat_tavrin e = etat_avec_image(64, 64);
    enregistrer(e, nom_enregistrement_rapide);
    const std::string premier = lire(nom_enregistrement_rapide);
    enregistrer(e, nom_enregistrement_rapide);
    const std::string second = lire(nom_enregistrement_rapide);
    fs::current_path(avant);
    EXPECT_FALSE(premier.empty());
    EXPECT_EQ(premier, second);
    EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"image-modifiee.jpg"});
}

TEST(Enregistrer, SansImageNEcritRien) {
    test::dossier_temp d;
    etat_tavrin e;
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "vide.jpg"); }), "Aucune image à enregistrer.");
    d.ecrire("existant.jpg", "ancien contenu");
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "existant.jpg"); }), "Aucune image à enregistrer.");
    EXPECT_EQ(lire(d / "existant.jpg"), "ancien contenu");
    EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"existant.jpg"});
}

TEST(Enregistrer, ImageDUneLigneLaisseLeFichierIntact) {
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(30, 1);
    d.ecrire("existant.jpg", "ancien contenu");
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "existant.jpg"); }), "Indice ligne hors limites");
    EXPECT_EQ(lire(d / "existant.jpg"), "ancien contenu");
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "nouveau.jpg"); }), "Indice ligne hors limites");
    EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"existant.jpg"});
}

TEST(Enregistrer, UnAppelSystemeEnEchecLaisseLaCibleIntacte) {
    struct cas {
        const char* nom;
        systeme_en_panne::etape etape;
        int code;
    };
    const cas table[] = {
        {"creation refusee", systeme_en_panne::ouvrir_, EACCES},
        {"disque plein", systeme_en_panne::ecrire_, ENOSPC},
        {"vidage sur disque", systeme_en_panne::synchroniser_, EIO},
        {"fermeture", systeme_en_panne::fermer_, EIO},
        {"renommage", systeme_en_panne::renommer_, EXDEV},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        test::dossier_temp d;
        const std::string cible = d.ecrire("photo.jpg", "ancien contenu");
        etat_tavrin e = etat_avec_image(16, 16);
        systeme_en_panne sys;
        sys.panne = t.etape;
        sys.code = t.code;
        EXPECT_EQ(message_de([&] { enregistrer(e, cible, sys); }), "Impossible de créer le fichier " + cible);
        EXPECT_EQ(lire(cible), "ancien contenu");
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
        EXPECT_EQ(sys.fichiers_ouverts, 0);

        // Without a previous file, nothing is left either.
        systeme_en_panne sys2;
        sys2.panne = t.etape;
        EXPECT_ANY_THROW(enregistrer(e, d / "neuf.jpg", sys2));
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
    }
}

TEST(Enregistrer, EcrituresCourtesEtInterrompuesVontJusquAuBout) {
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(24, 24);
    systeme_en_panne sys;
    sys.ecritures_courtes = 5;
    sys.interruptions = 2;
    enregistrer(e, d / "photo.jpg", sys);
    EXPECT_EQ(octets_de(d / "photo.jpg"), e.images.image_jpeg.donnees);
}

TEST(Enregistrer, CiblesParticulieres) {
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(16, 8);

    // A directory of that name, or a missing directory on the way.
    fs::create_directory(d.chemin() / "dossier.jpg");
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "dossier.jpg"); }), "Impossible de créer le fichier " + (d / "dossier.jpg"));
    EXPECT_TRUE(fs::is_empty(d.chemin() / "dossier.jpg"));
    const std::string absent = d / "absent/photo.jpg";
    EXPECT_EQ(message_de([&] { enregistrer(e, absent); }), "Impossible de créer le fichier " + absent);
    EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"dossier.jpg"});

    // An existing file keeps its permissions.
    const std::string prive = d.ecrire("prive.jpg", "x");
    ::chmod(prive.c_str(), 0640);
    enregistrer(e, prive);
    struct stat s;
    ASSERT_EQ(::stat(prive.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0640u);
    EXPECT_EQ(octets_de(prive), e.images.image_jpeg.donnees);

    // A symbolic link stays a link; the file it names is replaced.
    const std::string vraie = d.ecrire("vraie.jpg", "ancien");
    fs::create_symlink("vraie.jpg", d.chemin() / "lien.jpg");
    enregistrer(e, d / "lien.jpg");
    EXPECT_TRUE(fs::is_symlink(d.chemin() / "lien.jpg"));
    EXPECT_EQ(octets_de(vraie), e.images.image_jpeg.donnees);

    // A special file is written in place, not replaced.
    enregistrer(e, "/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Enregistrer, GrandeImageAfficheeReduiteEnregistreeEnTailleReelle) {
    test::dossier_temp d;
    const std::string entree = test::ecrire_jpeg(d, "grande.jpg", test::motif(4000, 3000, 3), {.progressif = true});
    etat_tavrin e;
    demarrer(e, {entree});
    ASSERT_EQ(e.images.larg_aff, 960);
    ASSERT_EQ(e.images.haut_aff, 720);
    enregistrer(e, d / "sortie.jpg");
    const test::jpeg_relu r = test::relire_jpeg(octets_de(d / "sortie.jpg"));
    EXPECT_EQ(r.largeur, 4000);
    EXPECT_EQ(r.hauteur, 3000);
    EXPECT_TRUE(r.progressif);  // the file loaded was progressive
}

TEST(Enregistrer, DisquePleinLaisseLAncienFichierEtNiMorceauNiTemporaire) {
    test::dossier_temp d;
    petit_disque disque(d / "disque", "size=64k,mode=0755");
    if (!disque.monte()) GTEST_SKIP() << "tmpfs impossible à monter ici : " << disque.erreur();
    const std::string cible = d / "disque/photo.jpg";
    {
        std::ofstream f(cible, std::ios::binary);
        f << "ancien contenu";
    }
    const std::uint64_t libres = disque.octets_libres();
    etat_tavrin e = etat_avec_grande_image();
    ASSERT_GT(encoder_jpeg(e.images.image, false).size(), std::size_t{64} << 10);

    EXPECT_EQ(message_de([&] { enregistrer(e, cible); }), "Impossible de créer le fichier " + cible);
    EXPECT_EQ(lire(cible), "ancien contenu");
    EXPECT_EQ(contenu(d.chemin() / "disque"), std::set<std::string>{"photo.jpg"});
    EXPECT_EQ(disque.octets_libres(), libres) << "the space the temporary file took is given back";

    // A small picture still fits afterwards.
    etat_tavrin petite = etat_avec_image(16, 16);
    enregistrer(petite, cible);
    EXPECT_EQ(octets_de(cible), petite.images.image_jpeg.donnees);
}

TEST(Enregistrer, DossierEnLectureSeule) {
    test::dossier_temp d;
    petit_disque disque(d / "disque", "size=1m,mode=0755");
    if (!disque.monte()) GTEST_SKIP() << "tmpfs impossible à monter ici : " << disque.erreur();
    const std::string existant = d / "disque/photo.jpg";
    {
        std::ofstream f(existant, std::ios::binary);
        f << "ancien contenu";
    }
    // Read-only for everyone, root included (permission bits would not stop root).
    ASSERT_TRUE(disque.lecture_seule()) << std::strerror(errno);
    etat_tavrin e = etat_avec_image(16, 16);
    const std::string neuf = d / "disque/neuf.jpg";
    EXPECT_EQ(message_de([&] { enregistrer(e, existant); }), "Impossible de créer le fichier " + existant);
    EXPECT_EQ(message_de([&] { enregistrer(e, neuf); }), "Impossible de créer le fichier " + neuf);
    EXPECT_EQ(lire(existant), "ancien contenu");
    EXPECT_EQ(contenu(d.chemin() / "disque"), std::set<std::string>{"photo.jpg"});
}

TEST(Enregistrer, SansDroitDEcriture) {
    // Permission bits do not stop root: as root, the save runs in a child
    // process that has become the unprivileged user "nobody".
    struct cas {
        const char* nom;
        mode_t dossier, fichier;
        const char* cible;
    };
    const cas table[] = {
        {"dossier sans droit d'écriture, fichier existant", 0555, 0644, "photo.jpg"},
        {"dossier sans droit d'écriture, fichier nouveau", 0555, 0644, "neuf.jpg"},
        {"fichier en lecture seule dans un dossier ouvert", 0777, 0444, "photo.jpg"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        test::dossier_temp d;
        const std::string existant = d.ecrire("photo.jpg", "ancien contenu");
        ::chmod(existant.c_str(), t.fichier);
        ::chmod(d.chemin().c_str(), t.dossier);
        const std::string cible = d / t.cible;
        etat_tavrin e = etat_avec_image(16, 16);
        const std::string message = sans_privilege([&] { return message_de([&] { enregistrer(e, cible); }); });
        ::chmod(d.chemin().c_str(), 0755);
        EXPECT_EQ(message, "Impossible de créer le fichier " + cible);
        EXPECT_EQ(lire(existant), "ancien contenu");
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
    }
}

TEST(Enregistrer, PeripheriquePlein) {
    // /dev/full takes no byte: a special file is written in place, and the
    // failed write is reported.
    etat_tavrin e = etat_avec_image(16, 16);
    EXPECT_EQ(message_de([&] { enregistrer(e, "/dev/full"); }), "Impossible de créer le fichier /dev/full");
}
