/*
 * Holds the table of sample names with their embedded WAV bytes, and hands out the score. The
 * table is built once, on the first call, and kept for the rest of the process, so the returned
 * span stays valid.
 */
#include "soundtrack/embedded_samples.hpp"

#include <array>

namespace demo {

std::span<const EmbeddedSample> embedded_samples() {
    static const std::array<EmbeddedSample, 11> rows = {{
        {"\\dum1", assets::dum1_wav()},
        {"\\dn", assets::dn_wav()},
        {"\\dum", assets::dum_wav()},
        {"\\dum1", assets::dum1_wav()},
        {"\\dumdidum", assets::dumdidum_wav()},
        {"\\dumm", assets::dumm_wav()},
        {"\\dunn", assets::dunn_wav()},
        {"\\duvum", assets::duvum_wav()},
        {"\\gynn", assets::gynn_wav()},
        {"\\ndom", assets::ndom_wav()},
        {"\\tumm", assets::tumm_wav()},
    }};
    return rows;
}

std::string_view embedded_score() { return assets::score(); }

}  // namespace demo
