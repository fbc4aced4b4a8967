#pragma once

#include <stdexcept>
#include <string>

namespace tavrel {

// Every operation that fails raises an Error carrying a text meant for the user. Handlers that
// can go on catch it; everything else reaches the program-wide handler.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised for files whose bytes do not make sense: cut short, impossible lengths, bad signatures.
class FormatError : public Error {
public:
    using Error::Error;
};

// "<what>: <strerror(err)>", as an Error.
[[noreturn]] void ThrowSystemError(const std::string& what, int err);

} // namespace tavrel
