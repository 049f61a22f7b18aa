#pragma once
// The one error type of the program: a French message for the user (the
// messages are listed in common/messages.h).
//
// Core code throws it; nothing in the core shows anything. The window shows
// the message in a message box, the command-line tool prints it on stderr.

#include <exception>
#include <string>

#include "common/messages.h"

namespace tavrin {

class erreur : public std::exception {
public:
    explicit erreur(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace tavrin
