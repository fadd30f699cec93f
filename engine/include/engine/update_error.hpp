// Why a score update did not take effect. The old graph keeps playing; the
// error reaches the host through the status of the block that tried.
#pragma once

#include <string>
#include <variant>

#include "engine/engine_status.hpp"
#include "language/parse.hpp"

namespace engine {

struct UpdateError {
    // The score text did not parse (or parsed into something the chain table
    // cannot hold; the parser's error record says where).
    struct Parse {
        language::ParseError error;
    };
    // A reference names no chain (as written, such as "~lfo" or "~drum..").
    struct MissingReference {
        std::string name;
    };
    // A sample name the sample table lacks (as written, such as "\dum1").
    struct MissingSample {
        std::string name;
    };
    // A statement that parses but that no node can be built from (a keyword
    // without a node class, a parameter form the node does not take). The
    // message says which.
    struct Unplayable {
        std::string message;
    };

    std::variant<Parse, MissingReference, MissingSample, Unplayable> value;
};

// The status a failed update reports.
EngineStatus status_of(const UpdateError& error);

}  // namespace engine
