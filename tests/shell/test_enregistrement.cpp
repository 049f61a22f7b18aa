#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include "support/enfant.h"
#include "support/fabrique_jpeg.h"

using namespace tavrin;
namespace fs = std::filesystem;

namespace {

using test::lire;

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
    enum etape { aucune, ouvrir_, ecrire_, synchroniser_, fermer_, lier_, renommer_, changer_proprietaire_ };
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
    int lier(int fd, const char* nom) override { return panne == lier_ ? echouer() : systeme_fichiers::lier(fd, nom); }
    int changer_proprietaire(int fd, uid_t uid, gid_t gid) override {
        return panne == changer_proprietaire_ ? echouer() : systeme_fichiers::changer_proprietaire(fd, uid, gid);
    }

private:
    int echouer() {
        errno = code;
        return -1;
    }
};

// Whether the file system of dossier makes unnamed files (O_TMPFILE).
bool fichiers_anonymes(const std::string& dossier) {
    const int fd = ::open(dossier.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Kills its own process (SIGKILL, nothing cleaned up) when the save reaches
// the chosen call, before that call runs.
class systeme_tue : public systeme_fichiers {
public:
    enum etape { ecrire_, synchroniser_, lier_ };
    explicit systeme_tue(etape e) : etape_(e) {}
    ssize_t ecrire(int fd, const void* p, std::size_t n) override {
        // Half the bytes are written first: the kill comes mid-stream.
        if (etape_ == ecrire_ && ++ecritures_ == 2) tuer();
        return systeme_fichiers::ecrire(fd, p, etape_ == ecrire_ && ecritures_ == 1 ? n / 2 : n);
    }
    int synchroniser(int fd) override {
        if (etape_ == synchroniser_) tuer();
        return systeme_fichiers::synchroniser(fd);
    }
    int lier(int fd, const char* nom) override {
        if (etape_ == lier_) tuer();
        return systeme_fichiers::lier(fd, nom);
    }

private:
    [[noreturn]] static void tuer() {
        ::raise(SIGKILL);
        ::_exit(99);
    }
    etape etape_;
    int ecritures_ = 0;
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
        const char* cause;
    };
    const cas table[] = {
        {"creation refusee", systeme_en_panne::ouvrir_, EACCES, "permission refusée"},
        {"lecture seule", systeme_en_panne::ouvrir_, EROFS, "système de fichiers en lecture seule"},
        {"nom trop long", systeme_en_panne::ouvrir_, ENAMETOOLONG, "nom de fichier trop long"},
        {"disque plein", systeme_en_panne::ecrire_, ENOSPC, "plus de place sur le disque"},
        {"quota", systeme_en_panne::ecrire_, EDQUOT, "quota de disque dépassé"},
        {"vidage sur disque", systeme_en_panne::synchroniser_, EIO, "erreur d'entrée-sortie"},
        {"fermeture", systeme_en_panne::fermer_, EIO, "erreur d'entrée-sortie"},
        {"renommage", systeme_en_panne::renommer_, EXDEV, "autre système de fichiers"},
        {"cause sans texte", systeme_en_panne::ecrire_, EPROTO, "erreur système n° 71"},
    };
    for (const cas& t : table) {
        SCOPED_TRACE(t.nom);
        test::dossier_temp d;
        const std::string cible = d.ecrire("photo.jpg", "ancien contenu");
        etat_tavrin e = etat_avec_image(16, 16);
        systeme_en_panne sys;
        sys.panne = t.etape;
        sys.code = t.code;
        EXPECT_EQ(message_de([&] { enregistrer(e, cible, sys); }),
                  "Impossible de créer le fichier " + cible + " : " + t.cause);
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
    EXPECT_EQ(message_de([&] { enregistrer(e, d / "dossier.jpg"); }),
              "Impossible de créer le fichier " + (d / "dossier.jpg") + " : c'est un dossier");
    EXPECT_TRUE(fs::is_empty(d.chemin() / "dossier.jpg"));
    const std::string absent = d / "absent/photo.jpg";
    EXPECT_EQ(message_de([&] { enregistrer(e, absent); }), "Impossible de créer le fichier " + absent + " : dossier inexistant");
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

TEST(Enregistrer, RemplaceAvecLeProprietaireEtSansBitsSpeciaux) {
    // A replaced file keeps its owner, group and permission bits, never its
    // set-user-ID, set-group-ID or sticky bits. Giving a file to another
    // user takes root.
    if (::geteuid() != 0) GTEST_SKIP() << "il faut être root pour donner un fichier à un autre utilisateur";
    test::dossier_temp d;
    etat_tavrin e = etat_avec_image(16, 8);
    const uid_t autre = 65534;  // nobody
    const gid_t groupe = 65534;
    struct cas {
        mode_t avant, apres;
    };
    for (const cas& t : {cas{06777, 0777}, cas{0640, 0640}, cas{01644, 0644}}) {
        SCOPED_TRACE(t.avant);
        const std::string x = d.ecrire("x.jpg", "ancien contenu");
        ASSERT_EQ(::chown(x.c_str(), autre, groupe), 0);
        ASSERT_EQ(::chmod(x.c_str(), t.avant), 0);
        enregistrer(e, x);
        struct stat s;
        ASSERT_EQ(::stat(x.c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, autre);
        EXPECT_EQ(s.st_gid, groupe);
        EXPECT_EQ(s.st_mode & 07777, t.apres);
        EXPECT_EQ(octets_de(x), e.images.image_jpeg.donnees);
    }

    // Where the owner cannot be given back, another user's file stays as it
    // was; the caller's own file is replaced all the same.
    for (const bool a_moi : {false, true}) {
        SCOPED_TRACE(a_moi ? "le sien" : "celui d'un autre");
        const std::string x = d.ecrire("y.jpg", "ancien contenu");
        ASSERT_EQ(::chown(x.c_str(), a_moi ? 0 : autre, groupe), 0);
        systeme_en_panne sys;
        sys.panne = systeme_en_panne::changer_proprietaire_;
        sys.code = EPERM;
        if (a_moi) {
            enregistrer(e, x, sys);
            EXPECT_EQ(octets_de(x), e.images.image_jpeg.donnees);
        } else {
            EXPECT_EQ(message_de([&] { enregistrer(e, x, sys); }), "Impossible de créer le fichier " + x + " : permission refusée");
            EXPECT_EQ(lire(x), "ancien contenu");
        }
        EXPECT_EQ(contenu(d.chemin()), (std::set<std::string>{"x.jpg", "y.jpg"}));
        EXPECT_EQ(sys.fichiers_ouverts, 0);
    }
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

    EXPECT_EQ(message_de([&] { enregistrer(e, cible); }),
              "Impossible de créer le fichier " + cible + " : plus de place sur le disque");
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
    const std::string cause = " : système de fichiers en lecture seule";
    EXPECT_EQ(message_de([&] { enregistrer(e, existant); }), "Impossible de créer le fichier " + existant + cause);
    EXPECT_EQ(message_de([&] { enregistrer(e, neuf); }), "Impossible de créer le fichier " + neuf + cause);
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
        const char* cause;
    };
    const cas table[] = {
        {"dossier sans droit d'écriture, fichier existant", 0555, 0644, "photo.jpg", "permission refusée"},
        {"dossier sans droit d'écriture, fichier nouveau", 0555, 0644, "neuf.jpg", "permission refusée"},
        {"fichier en lecture seule dans un dossier ouvert", 0777, 0444, "photo.jpg", "fichier en lecture seule"},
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
        EXPECT_EQ(message, "Impossible de créer le fichier " + cible + " : " + t.cause);
        EXPECT_EQ(lire(existant), "ancien contenu");
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
    }
}

TEST(Enregistrer, PeripheriquePlein) {
    // /dev/full takes no byte: a special file is written in place, and the
    // failed write is reported.
    etat_tavrin e = etat_avec_image(16, 16);
    EXPECT_EQ(message_de([&] { enregistrer(e, "/dev/full"); }),
              "Impossible de créer le fichier /dev/full : plus de place sur le disque");
}

TEST(Enregistrer, FichierSansDroitDEcritureRefuseMemeAuSuperutilisateur) {
    // The mode bits decide, whoever runs the program (root included, who
    // passes every access check).
    struct cas {
        mode_t mode;
        bool remplace;
    };
    const cas table[] = {{0444, false}, {0400, false}, {0555, false}, {0000, false}, {0200, true}, {0644, true}};
    for (const cas& t : table) {
        SCOPED_TRACE(t.mode);
        test::dossier_temp d;
        const std::string cible = d.ecrire("photo.jpg", "ancien contenu");
        ::chmod(cible.c_str(), t.mode);
        etat_tavrin e = etat_avec_image(16, 16);
        const std::string message = message_de([&] { enregistrer(e, cible); });
        if (t.remplace) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(octets_de(cible), e.images.image_jpeg.donnees);
        } else {
            EXPECT_EQ(message, "Impossible de créer le fichier " + cible + " : fichier en lecture seule");
            ::chmod(cible.c_str(), 0600);
            EXPECT_EQ(lire(cible), "ancien contenu");
        }
        struct stat s;
        ASSERT_EQ(::stat(cible.c_str(), &s), 0);
        if (t.remplace) {
            EXPECT_EQ(s.st_mode & 07777, t.mode);
        }
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
    }
}

TEST(Enregistrer, TubeSansLecteurRefuseSansAttendre) {
    test::dossier_temp d;
    const std::string tube = d / "tube.jpg";
    ASSERT_EQ(::mkfifo(tube.c_str(), 0644), 0);
    etat_tavrin e = etat_avec_image(16, 16);
    EXPECT_EQ(test::dans_un_enfant([&] { return message_de([&] { enregistrer(e, tube); }); }),
              "Impossible de créer le fichier " + tube + " : aucun programme ne lit ce tube");
    EXPECT_TRUE(fs::is_fifo(tube));
}

TEST(Enregistrer, TubeAvecLecteurRecoitToutLeFlux) {
    test::dossier_temp d;
    const std::string tube = d / "tube.jpg";
    ASSERT_EQ(::mkfifo(tube.c_str(), 0644), 0);
    // A reader that is there before the save and reads to the end.
    const int lecteur = ::open(tube.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(lecteur, 0);
    etat_tavrin e = etat_avec_image(8, 8);  // a stream far smaller than the pipe's buffer
    EXPECT_EQ(test::dans_un_enfant([&] { return message_de([&] { enregistrer(e, tube); }); }), "");
    std::string recu;
    char tampon[4096];
    for (ssize_t n; (n = ::read(lecteur, tampon, sizeof tampon)) > 0;) recu.append(tampon, static_cast<std::size_t>(n));
    ::close(lecteur);
    enregistrer(e, d / "attendu.jpg");
    EXPECT_EQ(recu, lire(d / "attendu.jpg"));
}

TEST(Enregistrer, ArretBrutalPendantLEcritureNeLaisseRien) {
    // The program killed (SIGKILL: nothing runs after) mid-stream, after the
    // whole stream but before it is on disk, and before it gets a name: the
    // target keeps its content and no other file appears.
    test::dossier_temp d;
    if (!fichiers_anonymes(d.chemin())) GTEST_SKIP() << "pas de fichiers anonymes (O_TMPFILE) ici";
    for (const auto etape : {systeme_tue::ecrire_, systeme_tue::synchroniser_, systeme_tue::lier_}) {
        SCOPED_TRACE(etape);
        for (const bool existant : {true, false}) {
            SCOPED_TRACE(existant);
            test::dossier_temp d2;
            const std::string cible = d2 / "photo.jpg";
            if (existant) d2.ecrire("photo.jpg", "ancien contenu");
            etat_tavrin e = etat_avec_grande_image();
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(20);
                systeme_tue sys(etape);
                try {
                    enregistrer(e, cible, sys);
                } catch (...) {
                }
                ::_exit(0);  // not killed: the test fails below
            }
            int etat = 0;
            ASSERT_EQ(::waitpid(pid, &etat, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(etat) && WTERMSIG(etat) == SIGKILL) << etat;
            if (existant) {
                EXPECT_EQ(lire(cible), "ancien contenu");
                EXPECT_EQ(contenu(d2.chemin()), std::set<std::string>{"photo.jpg"});
            } else {
                EXPECT_EQ(contenu(d2.chemin()), std::set<std::string>{});
            }
        }
    }
}

TEST(Enregistrer, RestesDUnProgrammeTueEnlevesAuProchainEnregistrement) {
    // A program killed between naming its finished file and the rename leaves
    // ".photo.jpg.tmp-<pid>-<n>". The next save of photo.jpg removes such
    // names of processes that no longer exist, and nothing else.
    const pid_t mort = ::fork();
    if (mort == 0) ::_exit(0);
    ASSERT_GT(mort, 0);
    ASSERT_EQ(::waitpid(mort, nullptr, 0), mort);
    const std::string m = std::to_string(mort);
    test::dossier_temp d;
    const std::set<std::string> gardes = {
        ".photo.jpg.tmp-1-0",                  // a running process (init)
        ".photo.jpg.tmp-" + m + "-x",          // not one of our names
        ".photo.jpg.tmp-" + m,                 // no counter
        ".autre.jpg.tmp-" + m + "-0",          // another target's
        "photo.jpg.tmp-" + m + "-0",           // not hidden
        "notes.txt",
    };
    for (const std::string& n : gardes) d.ecrire(n, "x");
    d.ecrire(".photo.jpg.tmp-" + m + "-0", "reste");
    d.ecrire(".photo.jpg.tmp-" + m + "-17", "reste");
    etat_tavrin e = etat_avec_image(20, 20);
    enregistrer(e, d / "photo.jpg");
    std::set<std::string> attendu = gardes;
    attendu.insert("photo.jpg");
    EXPECT_EQ(contenu(d.chemin()), attendu);
}

TEST(Enregistrer, SansFichierAnonymeUnFichierNommeSert) {
    // A file system without unnamed files, or where they cannot be named:
    // the named temporary file does the work, with the same result.
    class sans_anonyme : public systeme_en_panne {
    public:
        int ouvrir(const char* nom, int drapeaux, mode_t mode) override {
            if ((drapeaux & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return systeme_en_panne::ouvrir(nom, drapeaux, mode);
        }
    };
    struct cas {
        const char* nom;
        bool ouverture;  // refused at O_TMPFILE's open, else at linking
    };
    for (const cas& t : {cas{"ouverture", true}, cas{"lien", false}}) {
        SCOPED_TRACE(t.nom);
        test::dossier_temp d;
        const std::string cible = d.ecrire("photo.jpg", "ancien");
        ::chmod(cible.c_str(), 0640);
        etat_tavrin e = etat_avec_image(20, 20);
        sans_anonyme refus_ouverture;
        systeme_en_panne refus_lien;
        refus_lien.panne = systeme_en_panne::lier_;
        refus_lien.code = ENOENT;  // no /proc
        systeme_en_panne& sys = t.ouverture ? static_cast<systeme_en_panne&>(refus_ouverture) : refus_lien;
        enregistrer(e, cible, sys);
        EXPECT_EQ(octets_de(cible), e.images.image_jpeg.donnees);
        struct stat s;
        ASSERT_EQ(::stat(cible.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 07777, 0640u);
        EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
        EXPECT_EQ(sys.fichiers_ouverts, 0);

        // A failure on that way is reported with its cause, and leaves nothing.
        refus_ouverture.panne = systeme_en_panne::ecrire_;
        refus_ouverture.code = ENOSPC;
        if (t.ouverture) {
            EXPECT_EQ(message_de([&] { enregistrer(e, d / "neuf.jpg", refus_ouverture); }),
                      "Impossible de créer le fichier " + (d / "neuf.jpg") + " : plus de place sur le disque");
            EXPECT_EQ(contenu(d.chemin()), std::set<std::string>{"photo.jpg"});
        }
    }
}
