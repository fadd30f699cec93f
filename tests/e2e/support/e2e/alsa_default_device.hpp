#pragma once
// The value of ALSA_CONFIG_PATH that makes `device` (a { ... } block in
// ALSA's syntax) the default device ahead of any default the system's or the
// user's ALSA files set, as scripts/run --no-sound makes its own: the same
// script (scripts/alsa-default-device) writes the file into `folder`. Empty
// when it could not.
#include <cstdio>
#include <filesystem>
#include <string>

namespace e2e {

inline std::string alsa_default_device(const std::filesystem::path& folder,
                                       const std::string& device) {
    std::string quoted = "'";
    for (const char c : device) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = "bash '" + std::string(ZEN_SOURCE_DIR) +
                                "/scripts/alsa-default-device' '" + folder.string() + "' " + quoted;
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return {};
    std::string path;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out) != nullptr) path += chunk;
    if (pclose(out) != 0) return {};
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

}  // namespace e2e
