// Any bytes given to the chain table builder give a table or an error, never a
// crash: every chain keeps one parameter list per node, and an error points
// into the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "language/build_ast.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view score(reinterpret_cast<const char*>(data), size);
    const language::BuildResult result = language::build_ast(score);
    if (const auto* table = std::get_if<language::ChainTable>(&result)) {
        for (const auto& [name, entry] : *table) {
            if (entry.node_names.size() != entry.node_params.size() || entry.node_names.empty()) {
                std::abort();
            }
        }
    } else {
        const auto& error = std::get<language::ParseError>(result);
        const auto* position = std::get_if<peg::Position>(&error.location);
        if (position == nullptr || position->pos > size) std::abort();
    }
    return 0;
}
