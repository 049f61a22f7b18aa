// tavrin-redresser: the program entry. See cli/options.h.

#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/options.h"
#include "common/erreur.h"
#include "common/traduction.h"

int main(int argc, char** argv) {
    // Reals in the trace lines use the decimal separator of the user's
    // locale (LC_ALL, LC_NUMERIC, LANG) as the C library reads it, and the
    // messages its language (LC_ALL, LC_MESSAGES, LANG, LANGUAGE).
    std::setlocale(LC_ALL, "");
    // A closed pipe on an output (the trace lines piped into a program that
    // quit) must not kill the program before it saves: writes there fail
    // with EPIPE instead, and the save goes on.
    ::signal(SIGPIPE, SIG_IGN);
    const char* point = std::localeconv()->decimal_point;
    const char separateur = point && point[0] && !point[1] ? point[0] : '.';

    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        // The progress line only where someone watches it.
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        const int statut = tavrin::cli::executer(arguments, std::cout, std::cerr, separateur, terminal);
        std::cout.flush();
        if (!std::cout) {
            const std::string ligne =
                tavrin::cli::ligne_message(tavrin::traduire("écriture impossible sur la sortie standard"));
            std::fprintf(stderr, "%s\n", ligne.c_str());
            return tavrin::cli::sortie_echec;
        }
        return statut;
    } catch (const std::bad_alloc&) {
        try {
            const std::string ligne =
                tavrin::cli::ligne_message(tavrin::traduire(tavrin::messages::memoire_insuffisante));
            std::fprintf(stderr, "%s\n", ligne.c_str());
        } catch (...) {
            // Not even the memory for that line: the French one, which needs none.
            std::fprintf(stderr, "%s : %s\n", tavrin::cli::nom_programme, tavrin::messages::memoire_insuffisante);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", tavrin::cli::ligne_message(e.what()).c_str());
    }
    return tavrin::cli::sortie_echec;
}
