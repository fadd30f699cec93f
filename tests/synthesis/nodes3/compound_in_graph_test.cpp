// A compound node renders its inner network with the graph processor, which
// keeps the network's running order and inputs from block to block. A node
// moved into a new object after it has rendered (its slot's node swapped in
// place, which does not change the outer graph) must go on exactly as if it
// had stayed, reading its own inner network and not the object it left.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "synthesis/context.hpp"
#include "synthesis/node/compound/bd.hpp"
#include "synthesis/node/compound/hh.hpp"
#include "synthesis/node/compound/sawsynth.hpp"
#include "synthesis/node/compound/sn.hpp"
#include "synthesis/node/compound/squsynth.hpp"
#include "synthesis/node/compound/trisynth.hpp"
#include "synthesis/node/effect/plate.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/run_graph.hpp"

namespace {

using synthesis::SampleBlock;
using synthesis::SynthContext;
using synthesis::SynthNode;

struct Compound {
    std::string name;
    std::function<std::unique_ptr<SynthNode>()> make;
    std::function<std::unique_ptr<SynthNode>(SynthNode&)> moved;
};

template <class Class, class... Args>
Compound compound(std::string name, Args... args) {
    return Compound{std::move(name),
                    [=] { return std::make_unique<Class>(Class::create(args...)); },
                    [](SynthNode& node) {
                        return std::make_unique<Class>(std::move(static_cast<Class&>(node)));
                    }};
}

// An impulse train through the compound into the destination.
struct Scene {
    SynthContext context = SynthContext::create(synthesis::SynthContextConfig::standard());
    std::uint32_t node = 0;

    explicit Scene(const Compound& c) {
        const std::uint32_t trigger = context.add_node(synthesis::imp(7.0f, 44100), 1);
        node = context.add(synthesis::NodeSlot::create_stereo(c.make()));
        context.chain_nodes({trigger, node, context.destination});
    }

    std::vector<float> block() {
        run_graph(context, context.destination);
        std::vector<float> samples;
        for (const SampleBlock& channel : context.slot(context.destination)->outputs) {
            samples.insert(samples.end(), channel.begin(), channel.end());
        }
        return samples;
    }
};

TEST(CompoundInAGraph, MovedAfterItHasRenderedItGoesOnAsBefore) {
    const std::vector<Compound> compounds = {
        compound<synthesis::bd>("bd", 0.1f),
        compound<synthesis::hh>("hh", 0.05f),
        compound<synthesis::sn>("sn", 0.2f),
        compound<synthesis::sawsynth>("sawsynth", 0.01f, 0.1f),
        compound<synthesis::squsynth>("squsynth", 0.01f, 0.1f),
        compound<synthesis::trisynth>("trisynth", 0.02f, 0.1f),
        compound<synthesis::plate>("plate", 0.4f),
    };
    for (const Compound& c : compounds) {
        SCOPED_TRACE(c.name);
        Scene stays(c), moves(c);
        float energy = 0.0f;
        for (int block = 0; block < 60; ++block) {
            if (block == 5 || block == 30) {
                std::unique_ptr<SynthNode>& held = moves.context.slot(moves.node)->node;
                held = c.moved(*held);  // the object it left is destroyed here
            }
            const std::vector<float> expected = stays.block();
            ASSERT_EQ(moves.block(), expected) << "block " << block;
            for (float s : expected) energy += s * s;
        }
        EXPECT_GT(energy, 0.0f);
    }
}

// Each compound reserves room for its own network and no more (an update may
// build hundreds of voices): the inner graph fills its reservation exactly.
template <class Class>
void expect_network_fills_its_room(const char* name, const Class& made) {
    const SynthContext& inner = made.compound.inner;
    EXPECT_EQ(inner.graph.node_count(), inner.config.node_capacity) << name;
    EXPECT_EQ(inner.graph.edge_count(), inner.config.edge_capacity) << name;
}

TEST(CompoundInAGraph, ItsInnerGraphReservesWhatItsNetworkNeeds) {
    expect_network_fills_its_room("bd", synthesis::bd::create(0.1f));
    expect_network_fills_its_room("hh", synthesis::hh::create(0.05f));
    expect_network_fills_its_room("sn", synthesis::sn::create(0.2f));
    expect_network_fills_its_room("sawsynth", synthesis::sawsynth::create(0.01f, 0.1f));
    expect_network_fills_its_room("squsynth", synthesis::squsynth::create(0.01f, 0.1f));
    expect_network_fills_its_room("trisynth", synthesis::trisynth::create(0.02f, 0.1f));
    expect_network_fills_its_room("plate", synthesis::plate::create(0.4f));
}

}  // namespace
