#pragma once
// The one error type of the program: a French message for the user.
//
// Core code throws it; nothing in the core shows anything. The window shows
// the message in a message box, the command-line tool prints it on stderr.

#include <exception>
#include <string>

namespace tavrin {

class erreur : public std::exception {
public:
    explicit erreur(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Messages shared by several subsystems (UTF-8).
namespace messages {
inline constexpr const char* division_par_zero = "Division par zéro en virgule flottante";
inline constexpr const char* operation_incorrecte = "Opération en virgule flottante incorrecte";
inline constexpr const char* debordement = "Débordement en virgule flottante";
inline constexpr const char* indice_ligne = "Indice ligne hors limites";
inline constexpr const char* memoire_insuffisante = "Mémoire insuffisante";
inline constexpr const char* cadre_absent = "Il faut tracer le cadre à redresser.";
}  // namespace messages

// "Impossible d'ouvrir le fichier %s" and friends are built where they are
// raised; these helpers keep the exact wording in one place.
std::string message_ouverture(const std::string& nom);
std::string message_creation(const std::string& nom);
// "Impossible de créer le fichier <nom> : <cause>", the cause being the
// system's reason (an errno value) in French; see cause_systeme.
std::string message_creation(const std::string& nom, int code);
// The reason an errno value gives, in French, for the causes a user can act
// on (full disk, read-only file system, quota, permissions, missing
// directory, ...); others read "erreur système n° N". Never the C library's
// English text.
std::string cause_systeme(int code);
// The cause given for a target without any write permission bit.
inline constexpr const char* cause_lecture_seule = "fichier en lecture seule";
std::string message_jpeg(int code);

}  // namespace tavrin
