#pragma once
// The one error type of the program: a message for the user (the messages
// are listed in common/messages.h), in the user's language: the text given is
// translated by the catalogue (common/traduction.h) when it is one of its
// French texts, and kept as it is otherwise (a message already built in the
// user's language).
//
// Core code throws it; nothing in the core shows anything. The window shows
// the message in a message box, the command-line tool prints it on stderr.

#include <exception>
#include <string>

#include "common/messages.h"

namespace tavrin {

class erreur : public std::exception {
public:
    explicit erreur(const std::string& message) : message_(traduire(message.c_str())) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace tavrin
