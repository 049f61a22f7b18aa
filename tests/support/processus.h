#pragma once
// Runs a built program as a child process, its standard output and error
// caught in files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/dossier_temp.h"

extern char** environ;

namespace tavrin::test {

struct resultat_processus {
    int statut = -1;
    std::string sortie;
    std::string erreurs;
};

// Runs the program at chemin with the arguments args (args[0] its name), in
// the environment env (this process's own when null), its address space
// limited to limite_memoire bytes unless that is RLIM_INFINITY; its standard
// output and error caught in files.
inline resultat_processus executer_processus(const std::string& chemin, std::vector<std::string> args,
                                             std::vector<std::string>* env_texte,
                                             rlim_t limite_memoire = RLIM_INFINITY) {
    test::dossier_temp d;
    std::vector<char*> argv, env;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (env_texte) {
        for (auto& v : *env_texte) env.push_back(v.data());
        env.push_back(nullptr);
    }
    const std::string fichier_sortie = d / "stdout", fichier_erreurs = d / "stderr";
    const int fd_sortie = ::open(fichier_sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int fd_erreurs = ::open(fichier_erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    resultat_processus r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(fd_sortie, 1);
        ::dup2(fd_erreurs, 2);
        if (limite_memoire != RLIM_INFINITY) {
            const rlimit l{limite_memoire, limite_memoire};
            ::setrlimit(RLIMIT_AS, &l);
        }
        if (env_texte)
            ::execve(chemin.c_str(), argv.data(), env.data());
        else
            ::execv(chemin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fd_sortie);
    ::close(fd_erreurs);
    if (pid < 0) {
        ADD_FAILURE() << "lancement impossible : " << chemin;
        return r;
    }
    int etat = 0;
    ::waitpid(pid, &etat, 0);
    r.statut = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
    r.sortie = lire(fichier_sortie);
    r.erreurs = lire(fichier_erreurs);
    return r;
}

// This process's environment without its locale variables (LC_*, LANG,
// LANGUAGE), for a child given its own.
inline std::vector<std::string> environnement_sans_locale() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("LC_", 0) == 0 || v.rfind("LANG=", 0) == 0 || v.rfind("LANGUAGE=", 0) == 0) continue;
        env.push_back(v);
    }
    return env;
}

}  // namespace tavrin::test
