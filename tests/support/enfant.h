#pragma once
// Runs a piece of a test in a child process that an alarm ends, so that a
// call that blocks fails the test instead of hanging the test run.

#include <csignal>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::test {

// Runs f (returning a std::string) in a child process ended by SIGALRM after
// secondes. Returns f's text, or "bloqué" when the alarm went off.
template <class F>
std::string dans_un_enfant(F f, unsigned secondes = 10) {
    int tube[2];
    if (::pipe(tube) != 0) return "pipe impossible";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        ::alarm(secondes);
        const std::string texte = f();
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
    if (WIFSIGNALED(etat) && WTERMSIG(etat) == SIGALRM) return "bloqué";
    return texte;
}

}  // namespace tavrin::test
