/*
 * Reruns this program through /proc/self/exe with the scenario flag, with the child's standard
 * output sent into a pipe. The parent reads the pipe until end of file, waits for the child, and
 * parses its "name=value" words into figures. print_figures writes that format on the child's
 * side.
 */
#include "fresh_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

extern char** environ;

namespace engine_bench {

Figures run_in_fresh_process(const std::string& scenario) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    // The read end is closed in the child, so only the parent holds it.
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);

    std::string self = "/proc/self/exe";
    std::string flag = std::string(kScenarioFlag) + scenario;
    char* argv[] = {self.data(), flag.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end here; otherwise the read below never sees end of file.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return {};
    }

    std::string text;
    char chunk[256];
    // Reading stops at end of file (0) or on an error (-1).
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // An exit on a signal or with a nonzero status gives empty figures, as a failed spawn does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};

    Figures figures;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        // Words without '=' are skipped; a repeated name keeps its last value, and a value that is
        // not a number makes stod throw.
        if (equals == std::string::npos) continue;
        figures[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
    }
    return figures;
}

void print_figures(const Figures& figures) {
    // Each word is followed by a space, and the line ends with a newline; values keep six
    // decimals.
    for (const auto& [name, value] : figures) std::printf("%s=%.6f ", name.c_str(), value);
    std::printf("\n");
}

}  // namespace engine_bench
