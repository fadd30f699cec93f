// Operators, value signals, noise, filters, delays and envelopes.
#include "factory_rows.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/node/delay/delayms.hpp"
#include "synthesis/node/delay/delayn.hpp"
#include "synthesis/node/envelope/adsr.hpp"
#include "synthesis/node/envelope/envperc.hpp"
#include "synthesis/node/filter/apfmsgain.hpp"
#include "synthesis/node/filter/onepole.hpp"
#include "synthesis/node/filter/rhpf.hpp"
#include "synthesis/node/filter/rlpf.hpp"
#include "synthesis/node/operator/add.hpp"
#include "synthesis/node/operator/mul.hpp"
#include "synthesis/node/signal/constsig.hpp"
#include "synthesis/node/signal/noise.hpp"
#include "synthesis/node/signal/speed.hpp"

namespace engine::factory {

namespace {

using language::NodeParam;

// The tempo a value pattern is written against until the engine's is set.
constexpr float kDefaultBpm = 120.0f;

// Used for both mul and add. The operand is p0, or 0 when p0 is a reference, and the node gets two
// output blocks.
template <class Operator>
BuildNodeResult operator_row(const FactoryArgs& args) {
    const NumberOrReference operand = number_or_reference_at(args, 0, 0.0f);
    return built(Operator(operand.value), 2, references_of(operand));
}

BuildNodeResult speed_row(const FactoryArgs& args) {
    return built(synthesis::speed(number_at(args, 0)), 1);
}

BuildNodeResult noise_row(const FactoryArgs& args) {
    return built(synthesis::noise::create(synthesis::saturating_u64(number_at(args, 0))), 1);
}

// The form of p0 decides the node. A number gives a constant signal. A pattern gives a signal
// built from the pattern's value and time pairs over its span, at the engine's tempo. An event
// list without a span is refused, and any other form throws.
BuildNodeResult constsig_row(const FactoryArgs& args) {
    const NodeParam& param = param_at(args, 0);
    if (const auto* number = std::get_if<NodeParam::Number>(&param.value)) {
        return built(synthesis::constsig(number->value, args.sample_rate), 1);
    }
    if (std::holds_alternative<NodeParam::Event>(param.value)) return event_without_span(args.name);
    const auto* pattern = std::get_if<NodeParam::Pattern>(&param.value);
    if (pattern == nullptr) throw UnusableParams{};
    synthesis::constsig node = synthesis::constsig::with_pattern(
        synthesis::constsig(0.0f, args.sample_rate), collect_value_time_pairs(pattern->items));
    node.span = pattern->span;
    node.bpm = args.bpm;
    return built(std::move(node), 1);
}

// q is read first, so a missing or non-number second parameter throws before the source's form is
// looked at, even for an event list. A reference source builds the filter with 20 in place of the
// number and links the named chain. A pattern source builds from the same 20 and then gives the
// node the pattern.
BuildNodeResult lpf_row(const FactoryArgs& args) {
    const float q = number_at(args, 1);
    const NodeParam& source = param_at(args, 0);
    if (const auto* number = std::get_if<NodeParam::Number>(&source.value)) {
        // The plain and reference forms keep kDefaultBpm; only the pattern form takes the engine's
        // tempo, through node.bpm below.
        return built(synthesis::rlpf(number->value, q, args.sample_rate, 1.0f, kDefaultBpm), 1);
    }
    if (const auto* reference = std::get_if<NodeParam::Reference>(&source.value)) {
        return built(synthesis::rlpf(20.0f, q, args.sample_rate, 1.0f, kDefaultBpm), 1,
                     {reference->text});
    }
    if (std::holds_alternative<NodeParam::Event>(source.value)) return event_without_span(args.name);
    const auto* pattern = std::get_if<NodeParam::Pattern>(&source.value);
    if (pattern == nullptr) throw UnusableParams{};
    synthesis::rlpf node = synthesis::rlpf::with_pattern(
        synthesis::rlpf(20.0f, q, args.sample_rate, 1.0f, kDefaultBpm),
        collect_value_time_pairs(pattern->items));
    node.span = pattern->span;
    node.bpm = args.bpm;
    return built(std::move(node), 1);
}

BuildNodeResult rhpf_row(const FactoryArgs& args) {
    // A reference cutoff builds the filter with 100 in its place.
    const NumberOrReference cutoff = number_or_reference_at(args, 0, 100.0f);
    return built(synthesis::rhpf(cutoff.value, number_at(args, 1), 44100), 1,
                 references_of(cutoff));
}

BuildNodeResult onepole_row(const FactoryArgs& args) {
    // A reference stands for rate 0: the filter passes its input unchanged.
    const NumberOrReference rate = number_or_reference_at(args, 0, 0.0f);
    return built(synthesis::onepole(rate.value), 1, references_of(rate));
}

BuildNodeResult apfmsgain_row(const FactoryArgs& args) {
    // A reference delay builds the node with 0 in its place.
    const NumberOrReference delay = number_or_reference_at(args, 0, 0.0f);
    const float gain = number_at(args, 1);
    synthesis::apfmsgain node = synthesis::apfmsgain::create();
    // The engine's rate is set on the node before with_delay_ms takes the delay, so that call gets
    // a node already carrying it. The gain is set last, after the delay has been applied.
    node.sample_rate = args.sample_rate;
    node = synthesis::apfmsgain::with_delay_ms(std::move(node), delay.value);
    node.gain = gain;
    return built(std::move(node), 2, references_of(delay));
}

BuildNodeResult delayn_row(const FactoryArgs& args) {
    // The delay in samples is p0, or 0 for a reference, converted with saturating_u64.
    const NumberOrReference samples = number_or_reference_at(args, 0, 0.0f);
    return built(synthesis::delayn::create(synthesis::saturating_u64(samples.value)), 2,
                 references_of(samples));
}

BuildNodeResult delayms_row(const FactoryArgs& args) {
    // A reference delay builds the node with 2000 in its place; create also takes the constant 2.
    const NumberOrReference delay = number_or_reference_at(args, 0, 2000.0f);
    return built(synthesis::delayms::create(synthesis::delayms(args.sample_rate), 2, delay.value), 2,
                 references_of(delay));
}

BuildNodeResult envperc_row(const FactoryArgs& args) {
    return built(synthesis::envperc(number_at(args, 0), number_at(args, 1), args.sample_rate), 2);
}

// Four numbers, p0 to p3, in the order adsr takes them; if any one is missing or not a number, the
// row throws.
BuildNodeResult adsr_row(const FactoryArgs& args) {
    return built(synthesis::adsr(number_at(args, 0), number_at(args, 1), number_at(args, 2),
                                 number_at(args, 3), args.sample_rate),
                 2);
}

}  // namespace

// Registers each processor name. emplace leaves a name already in the table untouched.
void add_processor_rows(RowTable& rows) {
    rows.emplace("mul", operator_row<synthesis::mul>);
    rows.emplace("add", operator_row<synthesis::add>);
    rows.emplace("speed", speed_row);
    rows.emplace("noise", noise_row);
    rows.emplace("constsig", constsig_row);
    rows.emplace("lpf", lpf_row);
    rows.emplace("rhpf", rhpf_row);
    rows.emplace("onepole", onepole_row);
    rows.emplace("apfmsgain", apfmsgain_row);
    rows.emplace("delayn", delayn_row);
    rows.emplace("delayms", delayms_row);
    rows.emplace("envperc", envperc_row);
    rows.emplace("adsr", adsr_row);
}

}  // namespace engine::factory
