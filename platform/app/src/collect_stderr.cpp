#include "collect_stderr.hpp"

#include <unistd.h>

#include <cstdio>

namespace app::detail {

std::string call_collecting_stderr(const std::function<void()>& call) {
    std::fflush(stderr);
    // A file, not a pipe: a long message cannot fill it and block the call.
    std::FILE* collected = std::tmpfile();
    const int saved = collected == nullptr ? -1 : dup(STDERR_FILENO);
    if (saved < 0 || dup2(fileno(collected), STDERR_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (collected != nullptr) std::fclose(collected);
        call();
        return {};
    }
    call();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(collected);
    char chunk[512];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, collected)) > 0) text.append(chunk, got);
    std::fclose(collected);
    return text;
}

}  // namespace app::detail
