// The connections the chain map and the reference requests describe: which
// node feeds which, in the order each reader takes its inputs. Wiring the graph
// and deciding which silenced nodes an update reaches both walk them here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/music_engine.hpp"
#include "synthesis/invariant.hpp"

namespace engine {

// A loose reference ("~c..") reads every chain whose name starts with the
// reference's text with each ".." removed.
inline bool is_loose(const std::string& name) { return name.find("..") != std::string::npos; }

// Whether a loose reference reads `chain`, compared in place (no prefix string
// is made).
inline bool loose_reads(const std::string& reference, const std::string& chain) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        if (reference.compare(i, 2, "..") == 0) {
            ++i;
            continue;
        }
        if (at >= chain.size() || chain[at] != reference[i]) return false;
        ++at;
    }
    return true;
}

inline std::uint32_t node_at(const ChainNodeMap& map, const std::string& chain,
                             std::uint64_t position) {
    const auto found = map.find(chain);
    if (found == map.end() || position >= found->second.size()) {
        synthesis::invariant_failure("a chain position outside its node list");
    }
    return found->second[position];
}

inline std::uint32_t last_node(const std::vector<std::uint32_t>& nodes) {
    if (nodes.empty()) synthesis::invariant_failure("the last node of an empty chain");
    return nodes.back();
}

// How a source feeds its reader: as one of the chains the reader reads, as the
// node before it in its chain, or as a chain's end into the output.
enum class FeedKind { Reference, Chain, Output };

// Calls visit(source, target, kind) for every connection, references first (in
// request order), then each chain's links and its end into the output. The
// references must have been checked (check_references).
template <class Visit>
void for_each_feed(const MusicEngine& engine, Visit&& visit) {
    for (const ReferenceRequest& request : engine.reference_requests) {
        const std::uint32_t target =
            node_at(engine.chain_node_map, request.chain, request.position);
        for (const std::string& name : request.names) {
            if (is_loose(name)) {
                for (const auto& [chain, nodes] : engine.chain_node_map) {
                    if (loose_reads(name, chain))
                        visit(last_node(nodes), target, FeedKind::Reference);
                }
            } else {
                const auto found = engine.chain_node_map.find(name);
                if (found == engine.chain_node_map.end()) {
                    synthesis::invariant_failure("a checked reference without a chain");
                }
                visit(last_node(found->second), target, FeedKind::Reference);
            }
        }
    }
    const std::uint32_t destination = engine.synth_context.destination;
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            visit(nodes[i], nodes[i + 1], FeedKind::Chain);
        }
        if (chain.find('~') == std::string::npos && !nodes.empty()) {
            visit(nodes.back(), destination, FeedKind::Output);
        }
    }
}

}  // namespace engine
