#pragma once

#include <string>
#include <utility>
#include <variant>

namespace audio {

// What went wrong, in the words of the sound system.
struct Error {
    std::string description;
};

// A value or the error that prevented it.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

// The outcome of an action that yields nothing.
struct Done {};
using Status = Result<Done>;

}  // namespace audio
