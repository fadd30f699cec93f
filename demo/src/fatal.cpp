/*
 * Fatal-exit helpers: one line on standard error, written after standard output is flushed.
 */
#include "fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace demo {

void print_failure(std::string_view message) {
    std::fflush(stdout);
    // Joined first so that message and newline go out in a single write.
    const std::string line = std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void stop_program(std::string_view message) {
    print_failure(message);
    std::exit(EXIT_FAILURE);
}

void stop_program(std::string_view message, std::string_view detail) {
    stop_program(std::string(message) + ": " + std::string(detail));
}

}  // namespace demo
