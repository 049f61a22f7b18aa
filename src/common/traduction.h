#pragma once
// The program's texts in the user's language. They are written in French in
// the sources, and the French text is the key under which a catalogue
// (gettext's domain "tavrin", po/<language>.po built into tavrin.mo) holds its
// translation. The language is the one gettext picks from the locale of the
// messages (LC_ALL, then LC_MESSAGES, then LANG; LANGUAGE first unless the
// locale is C or POSIX); where no catalogue has the text (C, POSIX, French,
// a language without a catalogue) the French text is returned unchanged, the
// same bytes.
//
// The program must have called setlocale(LC_ALL, "") for the user's locale
// to count (the command-line tool and Qt's application both do); before
// that, every text stays French.
//
// Adding a text: wrap it in traduire(...) where it is used, in a_traduire(...)
// where a constant holds it, or pass it as the first argument of
// traduire_avec(...) when it has parts; then give its English in po/en.po
// (see README).

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr const char* domaine_traduction = "tavrin";

// Marks a constant French text for the catalogue; translated where it is
// used (by traduire, or by the error type for the messages it carries).
constexpr const char* a_traduire(const char* francais) { return francais; }

// The translation of francais in the language of the messages, or francais.
const char* traduire(const char* francais);

// The translation of modele, its placeholders filled with valeurs: "%s" takes
// the next value, "%N$s" the N-th (from 1, so that a translation may place the
// parts in another order), "%%" is a single "%". A whole sentence is
// translated at once, never word by word.
std::string traduire_avec(const char* modele, std::initializer_list<std::string_view> valeurs);

// The same filling without translation: modele is already in its language.
std::string remplir(std::string_view modele, std::initializer_list<std::string_view> valeurs);

// The language of the catalogue in use, as written in its header ("en",
// "fr"), or "fr" when none is in use (C, POSIX, a language without a
// catalogue): the window loads its own catalogue for the same language.
std::string langue_des_textes();

// The directory of catalogues the program uses: share/locale beside the
// installed program (<bin>/../share/locale), or locale/ beside it in the
// build tree, the first that holds a tavrin.mo; empty when neither does
// (gettext's own directory is then used).
std::string dossier_catalogues();

}  // namespace tavrin
