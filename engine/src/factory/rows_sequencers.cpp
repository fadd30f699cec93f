// Sequencers, the breakpoint signal and the samplers.
#include "factory_rows.hpp"
#include "synthesis/node/sampling/psampler.hpp"
#include "synthesis/node/sampling/sampler.hpp"
#include "synthesis/node/sequencer/arrange.hpp"
#include "synthesis/node/sequencer/choose.hpp"
#include "synthesis/node/sequencer/seq.hpp"
#include "synthesis/node/signal/points.hpp"

namespace engine::factory {

namespace {

using language::NodeParam;

// The sequence's distinct references become two things: the node's reference map, from name to
// input index, and the node's reference list, in the same order as those indices. Rate and tempo
// are set before with_reference_map is applied.
BuildNodeResult seq_row(const FactoryArgs& args) {
    const auto* sequence = std::get_if<NodeParam::Sequence>(&param_at(args, 0).value);
    if (sequence == nullptr) throw UnusableParams{};
    SequenceReferences references = sequence_references(sequence->events);
    synthesis::seq node = synthesis::seq::create(sequence->events);
    node.sample_rate = args.sample_rate;
    node.bpm = args.bpm;
    node = synthesis::seq::with_reference_map(std::move(node), std::move(references.map));
    return built(std::move(node), 2, std::move(references.names));
}

BuildNodeResult choose_row(const FactoryArgs& args) {
    // p0 must be a number list; the engine's seed goes to the node with it.
    const auto* choices = std::get_if<NodeParam::NumberList>(&param_at(args, 0).value);
    if (choices == nullptr) throw UnusableParams{};
    return built(synthesis::choose::create(choices->values, args.seed), 2);
}

// Every parameter goes to arrange as written. Only the references among them are collected, in
// order, as the node's references; other forms are not checked here.
BuildNodeResult arrange_row(const FactoryArgs& args) {
    std::vector<std::string> names;
    for (const NodeParam& param : args.params) {
        if (const auto* reference = std::get_if<NodeParam::Reference>(&param.value)) {
            names.push_back(reference->text);
        }
    }
    return built(synthesis::arrange(args.params, args.sample_rate, args.bpm), 2, std::move(names));
}

// p0 is taken in any form and handed to points::create. p1 must be a number, and p2 a flag that
// sets whether the node loops. A missing or wrong p1 or p2 throws.
BuildNodeResult points_row(const FactoryArgs& args) {
    const NodeParam& list = param_at(args, 0);
    const auto* looping = std::get_if<NodeParam::Bool>(&param_at(args, 2).value);
    if (looping == nullptr) throw UnusableParams{};
    synthesis::PointsSettings settings{args.sample_rate, number_at(args, 1), args.bpm};
    synthesis::points node = synthesis::points::create(settings, list);
    node.looping = looping->value;
    return built(std::move(node), 1);
}

BuildNodeResult sp_row(const FactoryArgs& args) {
    const auto* symbol = std::get_if<NodeParam::Symbol>(&param_at(args, 0).value);
    if (symbol == nullptr) throw UnusableParams{};
    const auto sample = args.samples.find(symbol->text);
    // A symbol the sample table lacks is reported as a MissingSample error with that name, not
    // thrown.
    if (sample == args.samples.end()) return UpdateError{UpdateError::MissingSample{symbol->text}};
    return built(synthesis::sampler::create(sample->second, args.sample_rate), 2);
}

BuildNodeResult psampler_row(const FactoryArgs& args) {
    const NodeParam& param = param_at(args, 0);
    if (std::holds_alternative<NodeParam::Event>(param.value)) return event_without_span(args.name);
    const auto* pattern = std::get_if<NodeParam::Pattern>(&param.value);
    if (pattern == nullptr) throw UnusableParams{};
    std::vector<synthesis::SampleEvent> events;
    synthesis::SampleMap samples;
    // Each item's sample is looked up as the pattern is read, and the first name the table lacks
    // ends the build. A name used by several items is kept once in samples, with one event per
    // item.
    for (const language::PatternItem& item : pattern->items) {
        const auto* text = std::get_if<NodeParam::Text>(&item.value.value);
        const std::string name = text != nullptr ? text->text : std::string();
        const auto sample = args.samples.find(name);
        if (sample == args.samples.end()) return UpdateError{UpdateError::MissingSample{name}};
        samples.insert_or_assign(name, sample->second);
        events.push_back({name, item.time});
    }
    // One bar of four beats: at 120 bpm, 60 / 120 * 4 = 2 seconds.
    const float bar_seconds = (60.0f / args.bpm) * 4.0f;
    return built(synthesis::psampler(std::move(events), std::move(samples), pattern->span,
                                     bar_seconds, args.sample_rate),
                 2);
}

}  // namespace

void add_sequencer_rows(RowTable& rows) {
    rows.emplace("seq", seq_row);
    rows.emplace("choose", choose_row);
    rows.emplace("arrange", arrange_row);
    rows.emplace("points", points_row);
    rows.emplace("sp", sp_row);
    rows.emplace("psampler", psampler_row);
}

}  // namespace engine::factory
