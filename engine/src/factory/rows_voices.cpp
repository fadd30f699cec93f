// Message, pattern and compound voices, the plate reverb and the expression node.
#include "factory_rows.hpp"
#include "synthesis/node/compound/bd.hpp"
#include "synthesis/node/compound/hh.hpp"
#include "synthesis/node/compound/sawsynth.hpp"
#include "synthesis/node/compound/sn.hpp"
#include "synthesis/node/compound/squsynth.hpp"
#include "synthesis/node/compound/trisynth.hpp"
#include "synthesis/node/effect/plate.hpp"
#include "synthesis/node/dynamic/eval.hpp"
#include "synthesis/node/synth/msgsynth.hpp"
#include "synthesis/node/synth/pattern_synth.hpp"

namespace engine::factory {

namespace {

using language::NodeParam;

const std::string& text_at(const FactoryArgs& args, std::size_t position) {
    const auto* text = std::get_if<NodeParam::Text>(&param_at(args, position).value);
    if (text == nullptr) throw UnusableParams{};
    return text->text;
}

// p0 is never read. Attack comes from p1 and decay from p2, so a list shorter than three throws.
BuildNodeResult msgsynth_row(const FactoryArgs& args) {
    synthesis::msgsynth node = synthesis::msgsynth::create();
    node.sample_rate = args.sample_rate;
    node.attack = number_at(args, 1);
    node.decay = number_at(args, 2);
    return built(std::move(node), 1);
}

BuildNodeResult pattern_synth_row(const FactoryArgs& args) {
    const std::string& code = text_at(args, 0);
    // pattern_synth_events gives nullopt for text it cannot read. That case is reported with the
    // text itself rather than thrown.
    std::optional<std::vector<std::pair<float, float>>> events = pattern_synth_events(code);
    if (!events) {
        return UpdateError{UpdateError::Unplayable{
            "cannot read the pattern_synth events " + code +
            ": write pairs of a time in bars and a note separated by commas, such as "
            "`0 60, 0.5 64`"}};
    }
    synthesis::pattern_synth node = synthesis::pattern_synth::create(std::move(*events));
    node.sample_rate = args.sample_rate;
    return built(std::move(node), 1);
}

BuildNodeResult eval_row(const FactoryArgs& args) {
    const std::string& code = text_at(args, 0);
    // The rate is set through with_sample_rate before compile_code is given the text.
    synthesis::eval node =
        synthesis::eval::with_sample_rate(synthesis::eval::create(), args.sample_rate);
    node.compile_code(code);
    return built(std::move(node), 1);
}

// Drum voices and the plate take one number (a decay, the wet mix).
template <class Voice>
BuildNodeResult one_number_row(const FactoryArgs& args) {
    // create takes the one number p0; the voice gets two output blocks.
    return built(Voice::create(number_at(args, 0)), 2);
}

// Synth voices take an attack and a decay.
template <class Voice>
BuildNodeResult attack_decay_row(const FactoryArgs& args) {
    // create takes the attack from p0 and the decay from p1.
    return built(Voice::create(number_at(args, 0), number_at(args, 1)), 2);
}

}  // namespace

// Registers each voice name. bd, hh, sn and plate share the one-number row; the three synths share
// the attack and decay row.
void add_voice_rows(RowTable& rows) {
    rows.emplace("msgsynth", msgsynth_row);
    rows.emplace("pattern_synth", pattern_synth_row);
    rows.emplace("eval", eval_row);
    rows.emplace("bd", one_number_row<synthesis::bd>);
    rows.emplace("hh", one_number_row<synthesis::hh>);
    rows.emplace("sn", one_number_row<synthesis::sn>);
    rows.emplace("plate", one_number_row<synthesis::plate>);
    rows.emplace("sawsynth", attack_decay_row<synthesis::sawsynth>);
    rows.emplace("squsynth", attack_decay_row<synthesis::squsynth>);
    rows.emplace("trisynth", attack_decay_row<synthesis::trisynth>);
}

}  // namespace engine::factory
