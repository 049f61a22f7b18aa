#include "cli/lot.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/erreur.h"
#include "common/traduction.h"
#include "raster/formats.h"
#include "raster/jeu_images.h"
#include "raster/jpeg.h"

namespace tavrin::cli {

namespace fs = std::filesystem;

namespace {

std::string nom_de_fichier(const std::string& chemin) { return fs::path(chemin).filename().string(); }

bool blanc(char c) { return c == ' ' || c == '\t'; }

int processeurs_permis() {
    cpu_set_t ensemble;
    CPU_ZERO(&ensemble);
    if (::sched_getaffinity(0, sizeof ensemble, &ensemble) == 0) {
        const int n = CPU_COUNT(&ensemble);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// Up to `plafond` bytes from the start of a regular file; false for anything
// else (a missing file, a folder, a pipe that would block).
bool lire_debut(const std::string& chemin, std::uint64_t plafond, std::vector<std::uint8_t>& octets,
                std::uint64_t& taille) {
    struct stat s {};
    if (::stat(chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    taille = static_cast<std::uint64_t>(s.st_size);
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return false;
    octets.resize(static_cast<std::size_t>(std::min(plafond, taille)));
    f.read(reinterpret_cast<char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
    octets.resize(static_cast<std::size_t>(f.gcount()));
    return true;
}

// The identity of an existing file, to tell whether two names reach it.
bool identite(const std::string& chemin, std::pair<dev_t, ino_t>& id) {
    struct stat s {};
    if (::stat(chemin.c_str(), &s) != 0) return false;
    id = {s.st_dev, s.st_ino};
    return true;
}

// One progress line for the whole batch, "Lot : 12/40 photos, 31 %",
// redrawn in place when a figure changes and erased before other lines.
class ligne_lot {
public:
    ligne_lot(std::ostream& o, bool active) : o_(o), active_(active) {}

    void montrer(std::size_t finies, std::size_t total, int pourcent) {
        if (!active_ || (finies == finies_ && pourcent == pourcent_)) return;
        finies_ = finies;
        pourcent_ = pourcent;
        const std::string t = traduire_avec("Lot : %s/%s photos, %s %%",
                                            {std::to_string(finies), std::to_string(total), std::to_string(pourcent)});
        o_ << '\r' << t;
        if (t.size() < largeur_) o_ << std::string(largeur_ - t.size(), ' ') << '\r' << t;
        o_ << std::flush;
        largeur_ = std::max(largeur_, t.size());
    }

    void effacer() {
        if (largeur_ == 0) return;
        o_ << '\r' << std::string(largeur_, ' ') << '\r' << std::flush;
        largeur_ = 0;
        finies_ = static_cast<std::size_t>(-1);
        pourcent_ = -1;
    }

private:
    std::ostream& o_;
    bool active_;
    std::size_t largeur_ = 0;  // of the line on screen; 0 when none is
    std::size_t finies_ = static_cast<std::size_t>(-1);
    int pourcent_ = -1;
};

struct photo {
    std::string entree;
    std::string sortie;
    const std::array<std::int32_t, 8>* coins = nullptr;
    // Filled by the worker that straightens it.
    bool finie = false;
    int statut = sortie_echec;
    std::string message;
    std::vector<std::string> journal;
};

}  // namespace

const std::array<std::int32_t, 8>* table_coins::chercher(const std::string& chemin) const {
    const auto i = coins.find(nom_de_fichier(chemin));
    return i == coins.end() ? nullptr : &i->second;
}

std::string extrait_ligne(const std::string& ligne) {
    constexpr std::size_t caracteres_max = 80;
    std::string e;
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < ligne.size(); ++i) {
        const auto c = static_cast<unsigned char>(ligne[i]);
        const bool suite = (c & 0xC0) == 0x80;  // a continuation byte of UTF-8
        if (!suite && ++caracteres > caracteres_max) {
            e += "…";
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            e += "\\x";
            e += hex[c >> 4];
            e += hex[c & 15];
        } else {
            e += static_cast<char>(c);
        }
    }
    return e;
}

table_coins lire_coins_texte(const std::string& texte_lu, const std::string& nom_fichier) {
    table_coins t;
    t.fichier = nom_fichier;
    // A byte-order mark is not part of the first line's name.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const std::string_view texte =
        std::string_view(texte_lu).substr(texte_lu.rfind(bom, 0) == 0 ? bom.size() : 0);
    std::istringstream in{std::string(texte)};
    std::string ligne;
    for (int numero = 1; std::getline(in, ligne); ++numero) {
        if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
        std::size_t fin = ligne.size();
        while (fin > 0 && blanc(ligne[fin - 1])) --fin;
        std::size_t debut = 0;
        while (debut < fin && blanc(ligne[debut])) ++debut;
        if (debut == fin || ligne[debut] == '#') continue;
        const std::string numero_ligne = std::to_string(numero);
        // The corners are the last field; the name is what comes before.
        std::size_t separation = fin;
        while (separation > debut && !blanc(ligne[separation - 1])) --separation;
        std::size_t fin_nom = separation;
        while (fin_nom > debut && blanc(ligne[fin_nom - 1])) --fin_nom;
        std::array<std::int32_t, 8> coins{};
        if (fin_nom == debut || !lire_coins(ligne.substr(separation, fin - separation), coins))
            throw erreur_usage(traduire_avec("%s, ligne %s : « %s » n'est pas de la forme NOM %s",
                                             {nom_fichier, numero_ligne, extrait_ligne(ligne), format_coins}));
        const std::string nom = ligne.substr(debut, fin_nom - debut);
        if (!t.coins.emplace(nom, coins).second)
            throw erreur_usage(
                traduire_avec("%s, ligne %s : %s a déjà ses coins", {nom_fichier, numero_ligne, extrait_ligne(nom)}));
        t.lignes.emplace(nom, numero);
    }
    return t;
}

table_coins lire_fichier_coins(const std::string& nom) {
    // A corners file is a few lines per photo: refuse anything larger than
    // a text of that kind, and anything that is not a regular file.
    constexpr std::uint64_t plafond = std::uint64_t{16} << 20;
    std::vector<std::uint8_t> octets;
    std::uint64_t taille = 0;
    if (!lire_debut(nom, plafond + 1, octets, taille) || octets.size() != std::min(taille, plafond + 1))
        throw erreur_usage(traduire_avec("impossible de lire le fichier de coins %s", {nom}));
    if (octets.size() > plafond) throw erreur_usage(traduire_avec("fichier de coins trop gros : %s", {nom}));
    return lire_coins_texte(std::string(octets.begin(), octets.end()), nom);
}

std::string nom_de_sortie(const std::string& nom, const std::string& chemin, const std::string& format_sortie) {
    const auto autre_extension = [&](const char* ext) { return fs::path(nom).replace_extension(ext).string(); };
    if (!format_sortie.empty()) return autre_extension(format_sortie.c_str());
    // A format the tool does not write keeps the name, as .jpg.
    std::vector<std::uint8_t> octets;
    std::uint64_t taille = 0;
    if (!lire_debut(chemin, octets_signature, octets, taille)) return nom;
    const format_image f = reconnaitre_format(octets.data(), octets.size());
    if (f == format_image::webp || f == format_image::heif) return autre_extension("jpg");
    return nom;
}

std::uint64_t memoire_photo(const std::string& chemin, std::uint64_t octets_par_pixel) {
    // The header usually sits in the first few kilobytes; metadata before
    // it (a thumbnail, a colour profile) can push it further.
    for (const std::uint64_t plafond : {std::uint64_t{256} << 10, std::uint64_t{16} << 20}) {
        std::vector<std::uint8_t> octets;
        std::uint64_t taille = 0;
        try {
            if (!lire_debut(chemin, plafond, octets, taille)) return 0;
            const format_image f = reconnaitre_format(octets.data(), octets.size());
            entete_image e;
            if (f == format_image::jpeg || f == format_image::inconnu) {
                const entete_jpeg j = lire_entete_jpeg(octets.data(), octets.size());
                e.largeur = j.largeur;
                e.hauteur = j.hauteur;
            } else {
                e = lire_entete_format(f, octets.data(), octets.size());
            }
            const std::uint64_t pixels = static_cast<std::uint64_t>(e.largeur) * static_cast<std::uint64_t>(e.hauteur);
            return pixels * octets_par_pixel + taille;
        } catch (const std::exception&) {
            if (taille <= plafond) return 0;
        }
    }
    return 0;
}

int executer_lot(const options& o, std::ostream& erreurs, char separateur, bool progression,
                 const environnement_lot& env) {
    auto usage = [&](const std::string& message) {
        erreurs << ligne_usage(message) << '\n';
        return sortie_usage;
    };

    table_coins table;
    if (!o.coins_fichier.empty()) {
        try {
            table = lire_fichier_coins(o.coins_fichier);
        } catch (const erreur_usage& x) {
            return usage(x.what());
        }
    }

    // Every output is the folder and the input's file name. Refuse, before
    // anything is written, two inputs that would give the same output and
    // an output that is one of the inputs (the same file under any name).
    std::vector<photo> photos(o.entrees.size());
    std::map<std::string, std::string> par_nom, par_sortie;
    std::set<std::pair<dev_t, ino_t>> entrees_existantes;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        photo& p = photos[i];
        p.entree = o.entrees[i];
        const std::string nom = nom_de_fichier(p.entree);
        const std::string nom_sortie = nom.empty() ? nom : nom_de_sortie(nom, p.entree, o.format_sortie);
        p.sortie = (fs::path(o.dossier_sortie) / nom_sortie).string();
        p.coins = table.chercher(p.entree);
        if (!p.coins && o.avec_coins) p.coins = &o.coins;
        if (nom.empty()) continue;  // a folder's name: its load fails on its own
        par_nom.emplace(nom, p.entree);
        const auto [deja, nouveau] = par_sortie.emplace(nom_sortie, p.entree);
        if (!nouveau)
            return usage(traduire_avec("deux photos donneraient le même fichier de sortie : %s et %s",
                                       {deja->second, p.entree}));
        std::pair<dev_t, ino_t> id;
        if (identite(p.entree, id)) entrees_existantes.insert(id);
    }
    for (const photo& p : photos) {
        std::pair<dev_t, ino_t> id;
        if (!nom_de_fichier(p.entree).empty() && identite(p.sortie, id) && entrees_existantes.count(id))
            return usage(traduire_avec("la sortie %s remplacerait une photo d'entrée", {p.sortie}));
    }

    std::error_code ec, ec_type;
    fs::create_directories(o.dossier_sortie, ec);
    if (!fs::is_directory(o.dossier_sortie, ec_type)) {
        // The cause, as file saves give it: a file in the way, or the
        // system's reason (read-only file system, permission, ...).
        const std::string cause = fs::exists(o.dossier_sortie, ec_type) ? std::string(traduire(cause_pas_un_dossier))
                                                                           : cause_systeme(ec ? ec.value() : ENOENT);
        erreurs << ligne_message(traduire_avec("Impossible de créer le dossier %s : %s", {o.dossier_sortie, cause}))
                << '\n';
        return sortie_echec;
    }

    // Lines of the corners file that name no photo of the batch: most often
    // a name mistyped, whose photo then takes another frame.
    for (const auto& [nom, numero] : table.lignes) {
        if (par_nom.count(nom) == 0)
            erreurs << ligne_message(traduire_avec("attention : %s, ligne %s : aucune photo du lot ne s'appelle %s",
                                                   {table.fichier, std::to_string(numero), extrait_ligne(nom)}))
                    << '\n';
    }

    const int processeurs = env.processeurs > 0 ? env.processeurs : processeurs_permis();
    const std::size_t taches = std::min<std::size_t>(o.taches > 0 ? o.taches : processeurs, photos.size());
    // The straightening's threads shared out between the photos running
    // (the measuring variable TAVRIN_THREADS, when set, still decides).
    const int fils = std::getenv("TAVRIN_THREADS") ? 0 : std::max(1, processeurs / static_cast<int>(taches));
    const std::uint64_t budget = env.memoire > 0 ? env.memoire : memoire_disponible();
    const std::uint64_t octets_photo = octets_par_pixel_chemin(o);

    std::mutex verrou;
    std::condition_variable memoire_liberee;
    std::size_t prochaine = 0, a_ecrire = 0, finies = 0;
    std::uint64_t reservee = 0;
    int en_cours = 0;
    std::vector<double> avancement(photos.size(), 0.0);  // of each photo running, 0 to 1
    double avancement_en_cours = 0;                       // their sum
    int pourcent = 0;                                     // of the whole batch, as shown
    ligne_lot ligne(erreurs, progression);

    // Under the lock: the progress line from the photos done and the parts
    // of those running.
    auto montrer = [&] {
        if (!progression) return;
        const double somme = static_cast<double>(finies) + avancement_en_cours;
        // The running sum may drift by a rounding: never show a step back.
        const int p = static_cast<int>(somme * 100 / static_cast<double>(photos.size()));
        pourcent = std::max(pourcent, std::min(p, 100));
        ligne.montrer(finies, photos.size(), pourcent);
    };
    // Under the lock: the lines of every photo done whose predecessors are
    // all done and written.
    auto ecrire_finies = [&] {
        bool effacee = false;
        for (; a_ecrire < photos.size() && photos[a_ecrire].finie; ++a_ecrire) {
            photo& p = photos[a_ecrire];
            if (p.journal.empty() && p.statut == sortie_ok) continue;
            if (!effacee) ligne.effacer(), effacee = true;
            for (const std::string& l : p.journal) erreurs << deux_points(p.entree, l) << '\n';
            if (p.statut != sortie_ok) erreurs << ligne_message(deux_points(p.entree, p.message)) << '\n';
            p.journal.clear();
            p.journal.shrink_to_fit();
        }
        if (effacee) erreurs.flush();
    };

    auto travailleur = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> l(verrou);
                if (prochaine == photos.size()) return;
                i = prochaine++;
            }
            photo& p = photos[i];
            const std::uint64_t besoin = memoire_photo(p.entree, octets_photo);
            {
                std::unique_lock<std::mutex> l(verrou);
                memoire_liberee.wait(l, [&] { return en_cours == 0 || reservee + besoin <= budget; });
                reservee += besoin;
                ++en_cours;
                if (env.debut_photo) env.debut_photo(en_cours);
            }
            std::function<void(std::int32_t, std::int32_t)> rappel;
            if (progression)
                rappel = [&, i](std::int32_t faites, std::int32_t total) {
                    if (total <= 0) return;
                    std::lock_guard<std::mutex> l(verrou);
                    const double a = static_cast<double>(faites) / total;
                    avancement_en_cours += a - avancement[i];
                    avancement[i] = a;
                    montrer();
                };
            int statut = sortie_echec;
            std::string message;
            std::vector<std::string> journal;
            try {
                statut = redresser_photo(o, p.entree, p.sortie, p.coins, separateur, fils, rappel, journal, message);
            } catch (const std::bad_alloc&) {
                message = traduire(messages::memoire_insuffisante);
            } catch (const std::exception& x) {
                message = x.what();
            }
            {
                std::lock_guard<std::mutex> l(verrou);
                reservee -= besoin;
                --en_cours;
                p.statut = statut;
                p.message = std::move(message);
                p.journal = std::move(journal);
                p.finie = true;
                avancement_en_cours -= avancement[i];
                avancement[i] = 0;
                if (en_cours == 0) avancement_en_cours = 0;  // no rounding left over
                ++finies;
                ecrire_finies();
                montrer();
            }
            memoire_liberee.notify_all();
        }
    };

    {
        std::lock_guard<std::mutex> l(verrou);
        montrer();
    }
    std::vector<std::thread> fils_lot;
    for (std::size_t k = 1; k < taches; ++k) {
        try {
            fils_lot.emplace_back(travailleur);
        } catch (const std::system_error&) {
            break;  // no more threads: the ones there share the photos
        }
    }
    travailleur();
    for (std::thread& t : fils_lot) t.join();
    ligne.effacer();

    const bool echec = std::any_of(photos.begin(), photos.end(), [](const photo& p) { return p.statut != sortie_ok; });
    return echec ? sortie_echec : sortie_ok;
}

}  // namespace tavrin::cli
