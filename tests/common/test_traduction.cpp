// Filling a translated sentence's placeholders.

#include <gtest/gtest.h>

#include <string>

#include "common/traduction.h"

namespace tavrin {
namespace {

TEST(Traduction, ParametresPlacesDansLaPhrase) {
    struct cas {
        const char* modele;
        std::string attendu;
    };
    // Three values: "a", "b%s", "c" (a value is never read as a placeholder).
    const cas table[] = {
        {"%s et %s puis %s", "a et b%s puis c"},
        {"%3$s, %1$s, %2$s", "c, a, b%s"},
        {"%2$s %2$s", "b%s b%s"},
        {"42 %% fait", "42 % fait"},
        {"%s : %s %%", "a : b%s %"},
        {"fin %", "fin %"},
        {"%d %x %1$d %", "%d %x %1$d %"},
        {"%s %s %s %s", "a b%s c "},
        {"%4$s|%0$s|%10$s", "|%0$s|"},
        {"", ""},
        {"« é » ×", "« é » ×"},
    };
    for (const cas& c : table) {
        SCOPED_TRACE(c.modele);
        EXPECT_EQ(remplir(c.modele, {"a", "b%s", "c"}), c.attendu);
    }
}

// Without setlocale, the program's texts are the French sources themselves.
TEST(Traduction, SansLocaleLesTextesSontLesSources) {
    const char* texte = "Il faut tracer le cadre à redresser.";
    EXPECT_EQ(traduire(texte), texte);
    EXPECT_EQ(traduire_avec("Impossible d'ouvrir le fichier %s", {"x.jpg"}), "Impossible d'ouvrir le fichier x.jpg");
    EXPECT_EQ(langue_des_textes(), "fr");
    EXPECT_STREQ(traduire(""), "");
}

}  // namespace
}  // namespace tavrin
