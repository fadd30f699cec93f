/*
 * Embeds each file of the assets folder into the program's read-only data when the file is
 * assembled, and hands each out as a view over those bytes. The `.incbin` directive copies the
 * file's bytes verbatim after a 16-byte aligned start label. The assembler then stores the end
 * label minus the start label as an 8-byte aligned 64-bit size. Each accessor pairs a start symbol
 * with its size symbol, so the views point into static storage that lives as long as the process.
 * No zero byte is added after the bytes, so the score's view is not a C string.
 */
#include "assets/assets.hpp"

// Each file becomes a read-only symbol holding its bytes, followed by a
// 64-bit symbol holding its length. ZEN_ASSETS_DIR is the absolute path of
// the assets folder, given by the build.
#define ZEN_EMBED(symbol, file)                                \
    __asm__(                                                   \
        ".pushsection .rodata\n"                               \
        ".balign 16\n"                                         \
        ".global zen_asset_" #symbol                           \
        "\n"                                                   \
        "zen_asset_" #symbol                                   \
        ":\n"                                                  \
        ".incbin \"" ZEN_ASSETS_DIR "/" file                   \
        "\"\n"                                                 \
        "zen_asset_" #symbol                                   \
        "_end:\n"                                              \
        ".balign 8\n"                                          \
        ".global zen_asset_" #symbol                           \
        "_size\n"                                              \
        "zen_asset_" #symbol                                   \
        "_size:\n"                                             \
        ".quad zen_asset_" #symbol "_end - zen_asset_" #symbol \
        "\n"                                                   \
        ".popsection\n");                                      \
    extern "C" const std::uint8_t zen_asset_##symbol[];        \
    extern "C" const std::uint64_t zen_asset_##symbol##_size;

// Each symbol here must be the one its accessor below names, because the accessor refers to
// `zen_asset_<symbol>` and `zen_asset_<symbol>_size`.
ZEN_EMBED(score, "score")
ZEN_EMBED(dn, "dn.wav")
ZEN_EMBED(dum, "dum.wav")
ZEN_EMBED(dum1, "dum1.wav")
ZEN_EMBED(dumdidum, "dumdidum.wav")
ZEN_EMBED(dumm, "dumm.wav")
ZEN_EMBED(dunn, "dunn.wav")
ZEN_EMBED(duvum, "duvum.wav")
ZEN_EMBED(gynn, "gynn.wav")
ZEN_EMBED(ndom, "ndom.wav")
ZEN_EMBED(tumm, "tumm.wav")

namespace assets {

std::string_view score() {
    // The bytes are read as characters, and the 64-bit size becomes the view's length, so an empty
    // score file gives an empty view.
    return {reinterpret_cast<const char*>(zen_asset_score), zen_asset_score_size};
}

// The span's length is the size the assembler computed, so it covers the whole file, header and
// samples alike.
Bytes dn_wav() { return {zen_asset_dn, zen_asset_dn_size}; }
Bytes dum_wav() { return {zen_asset_dum, zen_asset_dum_size}; }
Bytes dum1_wav() { return {zen_asset_dum1, zen_asset_dum1_size}; }
Bytes dumdidum_wav() { return {zen_asset_dumdidum, zen_asset_dumdidum_size}; }
Bytes dumm_wav() { return {zen_asset_dumm, zen_asset_dumm_size}; }
Bytes dunn_wav() { return {zen_asset_dunn, zen_asset_dunn_size}; }
Bytes duvum_wav() { return {zen_asset_duvum, zen_asset_duvum_size}; }
Bytes gynn_wav() { return {zen_asset_gynn, zen_asset_gynn_size}; }
Bytes ndom_wav() { return {zen_asset_ndom, zen_asset_ndom_size}; }
Bytes tumm_wav() { return {zen_asset_tumm, zen_asset_tumm_size}; }

}  // namespace assets
