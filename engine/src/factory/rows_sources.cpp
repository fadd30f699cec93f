// Oscillators, the impulse train and the routing nodes.
#include "factory_rows.hpp"
#include "synthesis/node/oscillator/imp.hpp"
#include "synthesis/node/oscillator/saw_osc.hpp"
#include "synthesis/node/oscillator/sin_osc.hpp"
#include "synthesis/node/oscillator/squ_osc.hpp"
#include "synthesis/node/oscillator/tri_osc.hpp"
#include "synthesis/node/sum/balance.hpp"
#include "synthesis/node/sum/pan.hpp"
#include "synthesis/node/sum/pass.hpp"
#include "synthesis/node/sum/sum.hpp"

namespace engine::factory {

namespace {

using language::NodeParam;

// Oscillators take their frequency from p0, or from the chain it names (then
// they start at 0 Hz until the input arrives).
template <class Oscillator>
BuildNodeResult oscillator_row(const FactoryArgs& args) {
    // Used for sin, saw, squ and tri alike. A reference's text becomes the node's one reference,
    // so the chain it names is linked to it.
    const NumberOrReference frequency = number_or_reference_at(args, 0, 0.0f);
    return built(Oscillator(frequency.value, args.sample_rate), 1, references_of(frequency));
}

// The impulse train takes p0 only as a number; a reference throws.
BuildNodeResult imp_row(const FactoryArgs& args) {
    return built(synthesis::imp(number_at(args, 0), args.sample_rate), 1);
}

BuildNodeResult pan_row(const FactoryArgs& args) {
    // p0, or 0 for a reference, with two output blocks.
    const NumberOrReference value = number_or_reference_at(args, 0, 0.0f);
    return built(synthesis::pan(value.value), 2, references_of(value));
}

// Returns the text of the reference at a position; any other form, or a missing position, throws.
std::string reference_text_at(const FactoryArgs& args, std::size_t position) {
    const auto* reference = std::get_if<NodeParam::Reference>(&param_at(args, position).value);
    if (reference == nullptr) throw UnusableParams{};
    return reference->text;
}

BuildNodeResult get_row(const FactoryArgs& args) {
    return built(synthesis::pass{}, 2, {reference_text_at(args, 0)});
}

// Every parameter must be a reference, and they are linked in the order written. With no
// parameters, the sum gets no references.
BuildNodeResult mix_row(const FactoryArgs& args) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < args.params.size(); ++k) names.push_back(reference_text_at(args, k));
    return built(synthesis::sum{}, 2, std::move(names));
}

// Exactly the first two parameters are read, in order; any further ones are ignored.
BuildNodeResult balance_row(const FactoryArgs& args) {
    return built(synthesis::balance{}, 2, {reference_text_at(args, 0), reference_text_at(args, 1)});
}

}  // namespace

void add_source_rows(RowTable& rows) {
    rows.emplace("sin", oscillator_row<synthesis::sin_osc>);
    rows.emplace("saw", oscillator_row<synthesis::saw_osc>);
    rows.emplace("squ", oscillator_row<synthesis::squ_osc>);
    rows.emplace("tri", oscillator_row<synthesis::tri_osc>);
    rows.emplace("imp", imp_row);
    rows.emplace("pan", pan_row);
    rows.emplace("get", get_row);
    rows.emplace("mix", mix_row);
    rows.emplace("balance", balance_row);
}

}  // namespace engine::factory
