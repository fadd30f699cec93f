/*
 * Turns one parsed node statement into a built node slot, or into an UpdateError the host can
 * report. The name is looked up in a table that the four row families fill once, on first use. A
 * row reads its parameters through accessors that throw UnusableParams, and build_node turns that
 * throw into an Unplayable error. The helpers below derive what rows and the parameter updater
 * share: a sequence's distinct references, a pattern's value and time pairs, and the pairs read
 * from a pattern_synth text.
 */
#include "engine/build_node.hpp"

#include <string>

#include "factory_rows.hpp"
#include "language/score_float.hpp"

namespace engine {

namespace {

const factory::RowTable& row_table() {
    // Built once, on the first call, as a function-local static. emplace keeps the first row given
    // for a name. So if two families ever register the same name, the family added earlier wins;
    // the order is sources, then processors, sequencers and voices.
    static const factory::RowTable rows = [] {
        factory::RowTable table;
        factory::add_source_rows(table);
        factory::add_processor_rows(table);
        factory::add_sequencer_rows(table);
        factory::add_voice_rows(table);
        return table;
    }();
    return rows;
}

}  // namespace

BuildNodeResult build_node(std::string_view name, const language::ParamList& params,
                           const SampleTable& samples, float bpm, std::uint64_t sample_rate,
                           std::uint64_t seed) {
    const factory::RowTable& rows = row_table();
    const auto row = rows.find(name);
    if (row == rows.end()) {
        return UpdateError{UpdateError::Unplayable{"cannot build this node " + std::string(name) +
                                                   ": no node of that name plays"}};
    }
    // Only UnusableParams is caught. A row returns its own UpdateError for a missing sample or an
    // event list without a span, and any other exception leaves this function.
    try {
        return row->second(factory::FactoryArgs{name, params, samples, bpm, sample_rate, seed});
    } catch (const factory::UnusableParams&) {
        return UpdateError{UpdateError::Unplayable{"cannot build this node " + std::string(name) +
                                                   " from its parameters"}};
    }
}

// Each distinct reference appears once, in order of first appearance, with its index in names. For
// example, references ~a, ~b, ~a give names [~a, ~b] and map {~a: 0, ~b: 1}. Events that are not
// references are skipped.
SequenceReferences sequence_references(const std::vector<language::SeqEvent>& events) {
    SequenceReferences out;
    for (const language::SeqEvent& event : events) {
        const auto* reference = std::get_if<language::NodeParam::Reference>(&event.value.value);
        if (reference == nullptr || out.map.contains(reference->text)) continue;
        out.map.emplace(reference->text, out.names.size());
        out.names.push_back(reference->text);
    }
    return out;
}

std::vector<synthesis::NumberEvent> collect_value_time_pairs(
    const std::vector<language::PatternItem>& items) {
    std::vector<synthesis::NumberEvent> events;
    events.reserve(items.size());
    for (const language::PatternItem& item : items) {
        const auto* number = std::get_if<language::NodeParam::Number>(&item.value.value);
        // An item that is not a number keeps its time and takes the value 100.
        events.push_back({number != nullptr ? number->value : 100.0f, item.time});
    }
    return events;
}

}  // namespace engine

namespace engine {

// Backticks are dropped and the rest is split at commas. Each piece must hold two numbers
// separated by spaces; any further parts of a piece are not read. `0 60, 0.5 64` gives (0, 60) and
// (0.5, 64). An empty text, a trailing comma, a piece with one number, or a part that
// parse_score_float rejects all yield nullopt.
std::optional<std::vector<std::pair<float, float>>> pattern_synth_events(std::string_view text) {
    std::string code;
    for (char c : text) {
        if (c != '`') code.push_back(c);
    }
    std::vector<std::pair<float, float>> events;
    std::size_t piece_start = 0;
    while (true) {
        const std::size_t comma = code.find(',', piece_start);
        const std::string_view piece =
            std::string_view(code).substr(piece_start, comma == std::string::npos
                                                           ? std::string::npos
                                                           : comma - piece_start);
        // The first two non-empty space-separated parts are the piece's numbers.
        std::vector<float> numbers;
        std::size_t at = 0;
        while (at < piece.size() && numbers.size() < 2) {
            while (at < piece.size() && piece[at] == ' ') ++at;
            std::size_t end = at;
            while (end < piece.size() && piece[end] != ' ') ++end;
            if (end > at) {
                const std::optional<float> number = language::parse_score_float(piece.substr(at, end - at));
                if (!number) return std::nullopt;
                numbers.push_back(*number);
            }
            at = end;
        }
        if (numbers.size() < 2) return std::nullopt;
        events.emplace_back(numbers[0], numbers[1]);
        if (comma == std::string::npos) break;
        piece_start = comma + 1;
    }
    return events;
}

}  // namespace engine
