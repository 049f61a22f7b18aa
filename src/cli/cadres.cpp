/*
 * Searches photos for their frame and turns the outcome into whole-pixel corners, a trace line or
 * a refusal message. A frame that is not found travels as an ordinary cadre_trouve carrying its
 * reason, while a photo that does not load travels as an exception, which lister_cadres catches
 * photo by photo so that the rest of the list still runs.
 */
#include "cli/cadres.h"

#include <filesystem>
#include <new>
#include <optional>

#include "common/erreur.h"
#include "raster/jeu_images.h"

namespace tavrin::cli {

cadre_trouve chercher_en_decodant(const raster& image, int fils,
                                  const std::function<void(const annonce_lignes&)>& decoder) {
    reglages_detection reglages;
    reglages.fils = fils;
    if (fils == 1) {
        // The function passed here is empty, so decoder has to test it before calling it.
        decoder({});
        return trouver_cadre(image, reglages);
    }
    std::optional<recherche_cadre> recherche;
    decoder([&](const raster& r, std::int32_t n) {
        // Built at the first announcement, since image may have no size before decoding begins:
        // chercher_cadre passes a default-constructed raster.
        if (!recherche) recherche.emplace(r.largeur(), r.hauteur(), reglages);
        recherche->lignes_pretes(r, n);
    });
    // A decoder that announced no rows leaves recherche empty; the finished picture is then
    // searched whole.
    return recherche ? recherche->resultat(image) : trouver_cadre(image, reglages);
}

cadre_trouve chercher_cadre(const std::string& chemin, int fils) {
    jeu_images j;
    charger_fichier(j, chemin);
    objet_jpeg& o = j.image_jpeg;
    raster image;
    return chercher_en_decodant(image, fils, [&](const annonce_lignes& annonce) {
        decodage_photo d(o, o.donnees.data(), o.donnees.size());
        raster stockee;
        d.finir(image, stockee, {}, annonce);
    });
}

bool cadre_en_coins(const cadre_trouve& c, char separateur, std::array<std::int32_t, 8>& coins, std::string& ligne,
                    std::string& message) {
    // On failure only message is written; on success message keeps its former value.
    if (!c.trouve) {
        message = message_cadre_introuvable(c.raison);
        return false;
    }
    coins = coins_entiers(c.coins);
    ligne = ligne_cadre_trouve(c, separateur);
    return true;
}

bool cadre_de_l_image(const raster& image, int fils, char separateur, std::array<std::int32_t, 8>& coins,
                      std::string& ligne, std::string& message) {
    reglages_detection reglages;
    reglages.fils = fils;
    return cadre_en_coins(trouver_cadre(image, reglages), separateur, coins, ligne, message);
}

bool est_refus_cadre(const std::string& message) {
    const std::string debut = message_cadre_introuvable("");
    // An empty reason leaves just the fixed start of the message; a message shorter than that
    // start compares unequal.
    return message.compare(0, debut.size(), debut) == 0;
}

int lister_cadres(const options& o, std::ostream& sortie, std::ostream& erreurs, char separateur) {
    int statut = sortie_ok;
    for (const std::string& entree : o.entrees) {
        const std::string nom = std::filesystem::path(entree).filename().string();
        std::string message;
        try {
            // fils stays at its default 0, so the search overlaps the decoding.
            const cadre_trouve c = chercher_cadre(entree);
            if (c.trouve) {
                const std::array<std::int32_t, 8> e = coins_entiers(c.coins);
                sortie << nom << ' ';
                for (std::size_t k = 0; k < e.size(); ++k) sortie << (k ? "," : "") << e[k];
                sortie << '\n';
                if (o.journal) erreurs << entree << " : " << ligne_cadre_trouve(c, separateur) << '\n';
                continue;
            }
            // The leading # makes lire_coins_texte skip this line when the list is read back as a
            // corners file.
            sortie << "# " << nom << " : " << message_cadre_introuvable(c.raison) << '\n';
            statut = sortie_echec;
            continue;
        } catch (const erreur& x) {
            message = x.message();
        } catch (const std::bad_alloc&) {
            message = messages::memoire_insuffisante;
        }
        // Reached only after an exception, as both search outcomes continue above.
        erreurs << nom_programme << " : " << entree << " : " << message << '\n';
        statut = sortie_echec;
    }
    return statut;
}

}  // namespace tavrin::cli
