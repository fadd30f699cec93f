// Silenced nodes brought back by an update. A node the graph processor
// silenced (see synthesis::NonFiniteGuard) sounds again, rebuilt fresh from its
// parameters, from the update that changes it or anything that feeds it: a node
// before it in its chain or in a chain it reads, transitively, whose parameters
// change, or that the update adds, removes or connects otherwise. Musicians fix
// the cause, which is seldom the node that reported it. If the cause is still
// there, the fresh node is silenced and reported again: once per update, as no
// node revives between updates.
//
// connect_chains calls these in order: rebuild_silenced for a silenced node
// whose own parameters change, revive_reached once the update's connections
// are known and checked, then swap_in_revived when the update succeeds or
// release_revived when it fails.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/music_engine.hpp"

namespace engine {

// Empties the revival lists for a new update, with room for what it records.
void start_revival(MusicEngine& engine);

// A kept node whose parameters the update changes (it and every reader of it
// are reached).
void note_changed(MusicEngine& engine, std::uint32_t target);

// A silenced node whose own parameters change: built from them as a new node
// would be, its references requested as a built node's are.
std::optional<UpdateError> rebuild_silenced(MusicEngine& engine, const ParamUpdate& update,
                                            std::uint32_t target);

// Every other silenced node of the new graph that something the update changes
// feeds: rebuilt from its unchanged parameters (its references are requested
// already). Costs a scan of the chain map when no node is silenced.
void revive_reached(MusicEngine& engine);

// The fresh nodes take the silenced nodes' places (see the definition).
void swap_in_revived(MusicEngine& engine);

// Fresh nodes of an update that failed: they never took a slot.
void release_revived(MusicEngine& engine);

}  // namespace engine
