#include "cli/cadres.h"

#include <filesystem>
#include <new>

#include "common/erreur.h"
#include "raster/jeu_images.h"
#include "raster/jpeg.h"
#include "raster/orientation.h"

namespace tavrin::cli {

cadre_trouve chercher_cadre(const std::string& chemin, int fils) {
    raster droite;
    {
        jeu_images j;
        charger_fichier(j, chemin);
        const objet_jpeg& o = j.image_jpeg;
        raster stockee;
        decoder_jpeg(o.donnees.data(), o.donnees.size(), stockee);
        if (stockee.largeur() != o.largeur || stockee.hauteur() != o.hauteur) throw erreur(message_donnees_incoherentes);
        const int orientation = o.metadonnees.orientation;
        if (orientation >= 2 && orientation <= 8) orienter(stockee, droite, orientation);
        else droite = std::move(stockee);
    }
    reglages_detection reglages;
    reglages.fils = fils;
    return trouver_cadre(droite, reglages);
}

bool cadre_de_l_image(const raster& image, int fils, char separateur, std::array<std::int32_t, 8>& coins,
                      std::string& ligne, std::string& message) {
    reglages_detection reglages;
    reglages.fils = fils;
    const cadre_trouve c = trouver_cadre(image, reglages);
    if (!c.trouve) {
        message = message_cadre_introuvable(c.raison);
        return false;
    }
    coins = coins_entiers(c.coins);
    ligne = ligne_cadre_trouve(c, separateur);
    return true;
}

bool est_refus_cadre(const std::string& message) {
    const std::string debut = message_cadre_introuvable("");
    return message.compare(0, debut.size(), debut) == 0;
}

int lister_cadres(const options& o, std::ostream& sortie, std::ostream& erreurs, char separateur) {
    int statut = sortie_ok;
    for (const std::string& entree : o.entrees) {
        const std::string nom = std::filesystem::path(entree).filename().string();
        std::string message;
        try {
            const cadre_trouve c = chercher_cadre(entree);
            if (c.trouve) {
                const std::array<std::int32_t, 8> e = coins_entiers(c.coins);
                sortie << nom << ' ';
                for (std::size_t k = 0; k < e.size(); ++k) sortie << (k ? "," : "") << e[k];
                sortie << '\n';
                if (o.journal) erreurs << entree << " : " << ligne_cadre_trouve(c, separateur) << '\n';
                continue;
            }
            sortie << "# " << nom << " : " << message_cadre_introuvable(c.raison) << '\n';
            statut = sortie_echec;
            continue;
        } catch (const erreur& x) {
            message = x.message();
        } catch (const std::bad_alloc&) {
            message = messages::memoire_insuffisante;
        }
        erreurs << nom_programme << " : " << entree << " : " << message << '\n';
        statut = sortie_echec;
    }
    return statut;
}

}  // namespace tavrin::cli
