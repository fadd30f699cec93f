/*
 * Builds a stereo plate reverb as a compound node of inner nodes. The input passes a one-pole band
 * limiter, a pre-delay and four all-pass diffusers into an adder that also takes the tank's
 * feedback. The tank is two halves of delays, all-passes and one-pole damping; each half ends in a
 * 0.3 gain that feeds the next. A sine sweeps the delay of two all-passes in the first half. Each
 * side sums fixed tank taps minus a negated second tap set and mixes that with the dry input by
 * tagged gains, and a balance node joins both sides for the destination.
 */
#include "synthesis/node/effect/plate.hpp"

#include <memory>
#include <variant>

#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/delay/delayn.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/channel_sum.hpp"

namespace synthesis {
namespace {

// An all-pass whose rings hold `ms` milliseconds.
apfmsgain all_pass(float ms, float gain) {
    // The ring length is ms/1000 of the sample rate that apfmsgain::create gives the node, so
    // 4.771 ms at 44100 is about 210 samples.
    apfmsgain node = apfmsgain::with_delay_ms(apfmsgain::create(), ms);
    node.gain = gain;
    return node;
}

NodeSlot mono_slot(std::unique_ptr<SynthNode> node) {
    return NodeSlot::create_mono(std::move(node));
}

// A single pair, made like a chain of two.
void link(SynthContext& context, std::uint32_t source, std::uint32_t target) {
    // chain_nodes connects each element to the next, so a two-element chain makes one connection.
    context.chain_nodes({source, target});
}

}  // namespace

// Indices come back in slot order, which is how batched[0], [1] and [2] name a4, damping_a and a5.
std::vector<std::uint32_t> plate::add_inner_nodes(std::vector<NodeSlot> slots,
                                                  SynthContext& context) {
    std::vector<std::uint32_t> indices;
    indices.reserve(slots.size());
    for (NodeSlot& slot : slots) indices.push_back(context.add(std::move(slot)));
    return indices;
}

plate plate::create(float mix) {
    CompoundNode node = CompoundNode::with_input_node({50, 68});
    SynthContext& c = node.inner;
    // The inner context's rate is used by the pre-delay and the modulator.
    const std::uint64_t rate = c.config.sample_rate;

    // Input side: band limiter, pre-delay, four diffusers, the loop input.
    const std::uint32_t input = node.input_node;
    const std::uint32_t band_limiter = c.add_mono_onepole(onepole(0.7f));
    const std::uint32_t pre_delay = c.add_node(delayms::create(delayms(rate), 2, 50.0f), 1);
    const std::uint32_t diffuser1 = c.add_mono_apfmsgain(all_pass(4.771f, 0.75f));
    const std::uint32_t diffuser2 = c.add_mono_apfmsgain(all_pass(3.595f, 0.75f));
    const std::uint32_t diffuser3 = c.add_mono_apfmsgain(all_pass(12.72f, 0.625f));
    const std::uint32_t diffuser4 = c.add_mono_apfmsgain(all_pass(9.307f, 0.625f));
    // The tank's input adder: diffuser4 arrives as its first input, and feedback_b, which closes
    // the loop, arrives as its second.
    const std::uint32_t loop_input = c.add_mono_add(add(0.0f));

    // First half of the tank, with the swept all-pass and its modulator.
    const std::uint32_t swept1 = c.add_mono_apfmsgain(all_pass(100.0f, 0.7f));
    // Scaled by 5.5 and offset by 29.5, the sine becomes the delay in milliseconds that both swept
    // all-passes read: a sine between -1 and 1 moves their read point between 24 and 35 ms, inside
    // their 100 ms rings.
    const std::uint32_t modulator = c.add_mono_sin_osc(sin_osc(0.1f, rate));
    const std::uint32_t depth = c.add_mono_mul(mul(5.5f));
    const std::uint32_t centre = c.add_mono_add(add(29.5f));
    const std::uint32_t a1 = c.add_mono_delayn(delayn::create(394));
    const std::uint32_t a2 = c.add_mono_delayn(delayn::create(2800));
    const std::uint32_t a3 = c.add_mono_delayn(delayn::create(1204));
    std::vector<NodeSlot> batch;
    batch.push_back(mono_slot(std::make_unique<delayn>(delayn::create(2000))));
    batch.push_back(mono_slot(std::make_unique<onepole>(onepole(0.1f))));
    batch.push_back(mono_slot(std::make_unique<apfmsgain>(all_pass(7.596f, 0.5f))));
    const std::vector<std::uint32_t> batched = add_inner_nodes(std::move(batch), c);
    const std::uint32_t a4 = batched[0];
    const std::uint32_t damping_a = batched[1];
    const std::uint32_t a5 = batched[2];
    const std::uint32_t a6 = c.add_mono_apfmsgain(all_pass(35.78f, 0.5f));
    const std::uint32_t swept2 = c.add_mono_apfmsgain(all_pass(100.0f, 0.5f));
    const std::uint32_t a7 = c.add_mono_delayn(delayn::create(179));
    const std::uint32_t a8 = c.add_mono_delayn(delayn::create(2679));
    const std::uint32_t a9 = c.add_mono_delayn(delayn::create(3500));
    // Scales the first half's end into the second half's first all-pass.
    const std::uint32_t feedback_a = c.add_mono_mul(mul(0.3f));

    // Second half of the tank.
    const std::uint32_t b1 = c.add_mono_apfmsgain(all_pass(30.0f, 0.7f));
    const std::uint32_t b2 = c.add_mono_delayn(delayn::create(522));
    const std::uint32_t b3 = c.add_mono_delayn(delayn::create(2400));
    const std::uint32_t b4 = c.add_mono_delayn(delayn::create(2400));
    const std::uint32_t damping_b = c.add_mono_onepole(onepole(0.1f));
    const std::uint32_t b5 = c.add_mono_apfmsgain(all_pass(6.2f, 0.7f));
    const std::uint32_t b6 = c.add_mono_apfmsgain(all_pass(34.92f, 0.7f));
    const std::uint32_t b7 = c.add_mono_apfmsgain(all_pass(20.4f, 0.7f));
    const std::uint32_t b8 = c.add_mono_delayn(delayn::create(1578));
    const std::uint32_t b9 = c.add_mono_delayn(delayn::create(2378));
    const std::uint32_t b10 = c.add_mono_delayn(delayn::create(2500));
    // Scales the second half's end back into loop_input.
    const std::uint32_t feedback_b = c.add_mono_mul(mul(0.3f));

    // Outputs: the tap sets, the wet and dry gains, the joiner.
    const std::uint32_t tap_group1 = c.add_node(channel_sum(), 1);
    // Negating the summed tap group makes those four taps subtract from the side's total.
    const std::uint32_t inverter1 = c.add_mono_mul(mul(-1.0f));
    const std::uint32_t left_taps = c.add_node(channel_sum(), 1);
    const std::uint32_t left_wet = c.add_mono_mul(mul(mix));
    // Tags let receive_message reach the wet and dry gains; with mix 0.25 the wet gains are 0.25
    // and the dry 0.75.
    c.tags.emplace("mix1", left_wet);
    const std::uint32_t left_out = c.add_node(channel_sum(), 1);
    const std::uint32_t left_dry = c.add_mono_mul(mul(1.0f - mix));
    c.tags.emplace("mixdiff1", left_dry);
    const std::uint32_t tap_group2 = c.add_node(channel_sum(), 1);
    const std::uint32_t inverter2 = c.add_mono_mul(mul(-1.0f));
    const std::uint32_t right_taps = c.add_node(channel_sum(), 1);
    const std::uint32_t right_wet = c.add_mono_mul(mul(mix));
    c.tags.emplace("mix2", right_wet);
    const std::uint32_t right_out = c.add_node(channel_sum(), 1);
    const std::uint32_t right_dry = c.add_mono_mul(mul(1.0f - mix));
    c.tags.emplace("mixdiff2", right_dry);
    const std::uint32_t joiner = c.add_node(balance(), 2);

    // The order of these connections fixes every node's input list (main input
    // first, sidechain second) and so the walk through the tank's cycle.
    c.chain_nodes({input, band_limiter, pre_delay, diffuser1, diffuser2, diffuser3, diffuser4,
                   loop_input, swept1});
    // This runs after loop_input reaches swept1, so centre becomes swept1's second input, its
    // delay sidechain; for swept2, linking a6 first does the same.
    c.chain_nodes({modulator, depth, centre, swept1});
    link(c, swept1, a1);
    link(c, a1, a2);
    link(c, a2, a3);
    c.chain_nodes({a4, damping_a, a5});
    link(c, a3, a4);
    link(c, a5, a6);
    link(c, a6, swept2);
    c.chain_nodes({modulator, depth, centre, swept2});
    link(c, swept2, a7);
    link(c, a7, a8);
    c.chain_nodes({a8, a9, feedback_a});
    c.chain_nodes({feedback_a, b1, b2});
    link(c, b2, b3);
    link(c, b3, b4);
    c.chain_nodes({b4, damping_b, b5});
    link(c, b5, b6);
    c.chain_nodes({b6, b7, b8});
    link(c, b8, b9);
    // Closes the cycle: b10 through feedback_b back into loop_input.
    c.chain_nodes({b9, b10, feedback_b, loop_input});

    // Left side: a1, a2 and a8 add, while a6, b3, b5 and b8 are summed, negated and added.
    link(c, a6, tap_group1);
    link(c, b3, tap_group1);
    link(c, b5, tap_group1);
    link(c, b8, tap_group1);
    link(c, tap_group1, inverter1);
    link(c, a1, left_taps);
    link(c, a2, left_taps);
    link(c, a8, left_taps);
    link(c, inverter1, left_taps);
    // The dry path is chained first, so the scaled input is left_out's first input and the scaled
    // taps its second.
    c.chain_nodes({input, left_dry, left_out});
    c.chain_nodes({left_taps, left_wet, left_out});

    // Right side, built like the left: b2, b3 and b9 add, and b6, a2, a5 and a7 subtract.
    link(c, b6, tap_group2);
    link(c, a2, tap_group2);
    link(c, a5, tap_group2);
    link(c, a7, tap_group2);
    link(c, tap_group2, inverter2);
    link(c, b2, right_taps);
    link(c, b3, right_taps);
    link(c, b9, right_taps);
    link(c, inverter2, right_taps);
    c.chain_nodes({input, right_dry, right_out});
    c.chain_nodes({right_taps, right_wet, right_out});

    link(c, left_out, joiner);
    link(c, right_out, joiner);
    // Only the joiner connects to the inner destination.
    link(c, joiner, c.destination);
    return plate(std::move(node));
}

void plate::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    // Uses the compound's first listed input; when that finds none and exactly one input arrives,
    // that input is used instead.
    const NodeInput* source = input_at(inputs, compound.input_list, 0);
    if (source == nullptr && inputs.size() == 1) source = &inputs.first();
    // A missing input or an empty block list hands render_inner a null signal.
    const SampleBlock* signal =
        source != nullptr && !source->blocks.empty() ? &source->blocks[0] : nullptr;
    render_inner(compound, signal, outputs);
}

void plate::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        // Only position 0, the mix, is handled; each tagged gain gets the new value, and the dry
        // gains get 1 - mix.
        if (number->position != 0) return;
        const float mix = number->value;
        compound.forward_number("mix1", 0, mix);
        compound.forward_number("mix2", 0, mix);
        compound.forward_number("mixdiff1", 0, 1.0f - mix);
        compound.forward_number("mixdiff2", 0, 1.0f - mix);
        return;
    }
    apply_input_message(compound.input_list, message);
}

}  // namespace synthesis
