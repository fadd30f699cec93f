#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/context.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/run_graph.hpp"

namespace nodes1_test {
namespace {

using namespace synthesis;

// The typed adds give the nodes the channel counts the compound voices rely
// on, and the nodes read their inputs as the graph processor hands them over.
TEST(NodesInAGraph, EnvelopeOfNoiseThroughFilterAndDelay) {
    SynthContext context = SynthContext::create(SynthContextConfig::standard());
    const std::uint32_t trigger = context.add_node(imp(0.0f, 44100), 1);  // one impulse at 0
    const std::uint32_t env = context.add_mono_envperc(envperc(0.0f, 0.001f, 44100));  // D = 44
    const std::uint32_t source = context.add_mono_noise(noise::create(3));
    const std::uint32_t gate = context.add_mono_mul(mul(0.0f));
    const std::uint32_t smooth = context.add_mono_onepole(onepole(0.3f));
    const std::uint32_t late = context.add_mono_delayn(delayn::create(100));
    const std::uint32_t twice = context.add_stereo_add(synthesis::add(0.0f));
    context.chain_nodes({trigger, env});
    context.chain_nodes({source, gate});  // the signal first: input position 0
    context.chain_nodes({env, gate, smooth, late});
    // Two inputs of one add: the delayed and the undelayed signal.
    context.chain_nodes({late, twice});
    context.chain_nodes({smooth, twice, context.destination});

    EXPECT_EQ(context.slot(env)->outputs.size(), 1u);
    EXPECT_EQ(context.slot(twice)->outputs.size(), 2u);

    std::vector<float> left, right;
    for (int block = 0; block < 2; ++block) {
        run_graph(context, context.destination);
        const auto& out = context.slot(context.destination)->outputs;
        left.insert(left.end(), out[0].begin(), out[0].end());
        right.insert(right.end(), out[1].begin(), out[1].end());
    }
    EXPECT_EQ(left, right);  // a mono add into two channels
    // The noise burst is 44 frames long; the smoothed burst and its copy 100
    // frames later both sound, and then it fades.
    EXPECT_NE(left[10], 0.0f);
    EXPECT_NE(left[110], 0.0f);
    EXPECT_LT(std::abs(left[255]), 1e-3f);
}

}  // namespace
}  // namespace nodes1_test
