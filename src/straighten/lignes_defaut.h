#pragma once
// The default fast loop one output row at a time, for a caller that decides
// where each row goes and when it runs: the command-line tool's streaming
// path, which warps rows into a small ring of row buffers while the picture
// is still being decoded and the finished rows are already being encoded.
//
// A row is written exactly as passe_defaut_rapide writes it into travail1
// (same positions, same kernel, same literal fallbacks): the caller hands a
// buffer holding the row's pixels beforehand (travail1's row as it would be:
// the full-size picture's own row i), and the pixels whose position falls
// outside the picture keep them.

#include <cstdint>
#include <memory>

#include "raster/jeu_images.h"
#include "straighten/geometrie.h"
#include "straighten/lignes_passe.h"
#include "straighten/redressement.h"

namespace tavrin {

class lignes_defaut final : public boucle_en_lignes {
public:
    // Prepares the loop for the picture of images (W x H, the full-size
    // picture read through lignes_img, which must describe it) and the
    // frame's constants in g. Allocates the column table; nothing else.
    lignes_defaut(const jeu_images& images, const etat_geometrie& g, const reglages_boucle& reglages);
    ~lignes_defaut() override;
    lignes_defaut(const lignes_defaut&) = delete;
    lignes_defaut& operator=(const lignes_defaut&) = delete;

    // True when the rows may be written one by one in any order: the fast
    // loop applies (the literal loops are not asked for, the constants are
    // moderate) and no pixel of the frame can fail. Otherwise the caller runs
    // passe_defaut_rapide on a full travail1, which keeps the literal order
    // of failures.
    bool independante() const;

    tampon_ptr nouveau_tampon() const override;

    // Positions of output row i, into t (ligne is not read). With
    // lignes_lues, returns the last source row the row's samples may read
    // (bicubic neighbourhoods of every pixel not proven outside the
    // picture, widened by the position bounds), -1 when none, H - 1 when a
    // position cannot be bounded; without, when the whole source is there
    // anyway, returns H - 1 without looking.
    std::int32_t preparer(tampon& t, std::int32_t i, bool lignes_lues, std::uint8_t* ligne) const override;

    // Writes output row i, prepared in t, into ligne (W pixels holding the
    // source row i beforehand). The source rows up to the number preparer
    // returned must be there.
    void ecrire(tampon& t, std::int32_t i, std::uint8_t* ligne, statistiques_boucle& s) const override;

    struct donnees;

private:
    std::unique_ptr<donnees> d_;
};

}  // namespace tavrin
