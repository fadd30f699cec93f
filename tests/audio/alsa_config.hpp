#pragma once

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Points ALSA at a configuration of the test's own for as long as it lives,
// so the tests run the same with or without a sound card. Every "@DIR@" in
// the text becomes a scratch folder that goes away with the configuration.
class AlsaConfig {
public:
    explicit AlsaConfig(std::string text) {
        dir_ = std::filesystem::temp_directory_path() /
               ("zen-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        for (auto at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@")) {
            text.replace(at, 5, dir_.string());
        }
        std::ofstream(dir_ / "asound.conf") << text;
        ::setenv("ALSA_CONFIG_PATH", (dir_ / "asound.conf").c_str(), 1);
        snd_config_update_free_global();
    }
    ~AlsaConfig() {
        ::unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        std::filesystem::remove_all(dir_);
    }
    AlsaConfig(const AlsaConfig&) = delete;
    AlsaConfig& operator=(const AlsaConfig&) = delete;

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
};
