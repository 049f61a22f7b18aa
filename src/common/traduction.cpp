/*
 * Looks French texts up in the gettext catalogues and fills the placeholders of templates. Lookups
 * first pass through lier_domaine, which on its first call finds the catalogue folder from the
 * executable's place and binds the domain. traduire_avec translates before it fills, so the key is
 * the bare template and the values are not looked up.
 */
#include "common/traduction.h"

#include <libintl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// Whether dossier holds <language>/LC_MESSAGES/tavrin.mo for some language.
bool contient_catalogue(const fs::path& dossier) {
    // With the error_code overloads, a missing or unreadable folder counts as holding no catalogue
    // instead of throwing.
    std::error_code e;
    if (!fs::is_directory(dossier, e)) return false;
    const std::string fichier = std::string(domaine_traduction) + ".mo";
    // increment(e) resets e when it succeeds, so a language folder without the file does not end
    // the loop.
    for (fs::directory_iterator i(dossier, e), fin; !e && i != fin; i.increment(e)) {
        if (fs::is_regular_file(i->path() / "LC_MESSAGES" / fichier, e)) return true;
    }
    return false;
}

std::string chercher_dossier_catalogues() {
    std::error_code e;
    // The link gives the path of the running binary, whatever the current directory or PATH.
    const fs::path programme = fs::read_symlink("/proc/self/exe", e);
    if (e) return {};
    const fs::path dossier = programme.parent_path();
    for (const fs::path& candidat : {dossier / ".." / "share" / "locale", dossier / "locale"}) {
        // Removes the "..": /opt/t/bin/../share/locale becomes /opt/t/share/locale.
        if (contient_catalogue(candidat)) return fs::weakly_canonical(candidat, e).string();
    }
    return {};
}

// Binds the domain once, before its first lookup. The catalogues are UTF-8
// and so are the program's texts, whatever the locale's character set.
void lier_domaine() {
    // Threads that arrive during the binding wait for its end, so none looks a text up too early.
    static std::once_flag fait;
    std::call_once(fait, [] {
        const std::string dossier = dossier_catalogues();
        if (!dossier.empty()) ::bindtextdomain(domaine_traduction, dossier.c_str());
        ::bind_textdomain_codeset(domaine_traduction, "UTF-8");
    });
}

}  // namespace

std::string dossier_catalogues() {
    static const std::string dossier = chercher_dossier_catalogues();
    return dossier;
}

const char* traduire(const char* francais) {
    // The empty text is the catalogue's header, never a message.
    if (francais == nullptr || francais[0] == '\0') return francais;
    lier_domaine();
    // Without a translation dgettext returns the francais pointer itself, so the result may live
    // no longer than the argument.
    return ::dgettext(domaine_traduction, francais);
}

std::string remplir(std::string_view modele, std::initializer_list<std::string_view> valeurs) {
    std::string texte;
    texte.reserve(modele.size() + 32);
    std::size_t suivante = 0;
    for (std::size_t i = 0; i < modele.size(); ++i) {
        const char c = modele[i];
        // A "%" that ends the template is kept as it is.
        if (c != '%' || i + 1 == modele.size()) {
            texte += c;
            continue;
        }
        if (modele[i + 1] == '%') {
            texte += '%';
            ++i;
            continue;
        }
        if (modele[i + 1] == 's') {
            // A missing value leaves nothing in the text. Values are not scanned again, so a file
            // name holding "%s" stays whole.
            if (suivante < valeurs.size()) texte += valeurs.begin()[suivante];
            ++suivante;
            ++i;
            continue;
        }
        // %N$s: the N-th value.
        std::size_t j = i + 1, n = 0;
        while (j < modele.size() && modele[j] >= '0' && modele[j] <= '9' && n < 100) n = n * 10 + (modele[j++] - '0');
        // For "%2$s", j is on the "$" and n is 2; i then moves to the "s", which the loop steps
        // past. This form leaves suivante alone.
        if (j > i + 1 && j + 1 < modele.size() && modele[j] == '$' && modele[j + 1] == 's' && n >= 1) {
            if (n <= valeurs.size()) texte += valeurs.begin()[n - 1];
            i = j + 1;
            continue;
        }
        // Not a placeholder: only the "%" is copied here, and the next characters are read as
        // ordinary text.
        texte += c;
    }
    return texte;
}

std::string traduire_avec(const char* modele, std::initializer_list<std::string_view> valeurs) {
    return remplir(traduire(modele), valeurs);
}

std::string langue_des_textes() {
    lier_domaine();
    // The translation of the empty text is the header of the catalogue
    // gettext chose, which names its language.
    const std::string entete = ::dgettext(domaine_traduction, "");
    const std::string cle = "Language: ";
    const std::size_t debut = entete.find(cle);
    if (debut == std::string::npos) return "fr";
    const std::size_t fin = entete.find('\n', debut);
    // With "Language: en" at the start of the header, debut is 0, fin is 12 and the key takes 10,
    // which leaves 2 characters. Without a line end, the rest of the header is taken.
    std::string langue = entete.substr(debut + cle.size(), fin == std::string::npos ? fin : fin - debut - cle.size());
    return langue.empty() ? "fr" : langue;
}

}  // namespace tavrin
