#pragma once
// Stopping the program on a failure that leaves nothing sensible to do: the
// message on standard error, then exit with a failure status.
#include <string_view>

namespace demo {

// The message as one line on standard error, after what standard output holds.
void print_failure(std::string_view message);

[[noreturn]] void stop_program(std::string_view message);
// "message: detail"
[[noreturn]] void stop_program(std::string_view message, std::string_view detail);

}  // namespace demo
