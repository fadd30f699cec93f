/*
 * Turns score text into a ChainTable. It parses from the block rule, then walks each line pair
 * into a chain name and a ChainEntry, building node names and parameter lists statement by
 * statement. The shape of each parameter depends on the statement rule, and lpf and psampler read
 * their pattern and event items with their own readers. A statement that parses but cannot become
 * data throws RefusedStatement deep in the walk. build_table catches it and returns a CustomError
 * ParseError in place of a partial table.
 */
#include "language/build_ast.hpp"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "parameter_readers.hpp"
#include "peg/position.hpp"

namespace language {

namespace {

using Rule = GrammarRule;

// A statement that parsed but cannot become table data. Raised deep in the
// walk and turned into the score's error at the top.
struct RefusedStatement {
    // Byte offset into the score where the refused statement or span starts; it sets the error's
    // position, line and column.
    std::size_t position;
    std::string message;
};

using ItemReader = std::optional<PatternItem> (*)(PairCursor&);

struct ItemReaders {
    ItemReader pattern;
    ItemReader event;
};

// lpf and psampler read their items their own way; every other statement with a pattern or event
// uses the constsig readers.
ItemReaders item_readers_for(Rule statement) {
    switch (statement) {
        case Rule::lpf:
            return {parse_lpf_pattern_item, parse_lpf_event_item};
        case Rule::psampler:
            return {parse_psampler_pattern_item, parse_psampler_event_item};
        default:
            return {parse_constsig_pattern_item, parse_constsig_event_item};
    }
}

// Calls the reader on one shared cursor until it returns nothing, keeping the items in order. A
// reader that yields nothing on the first call gives an empty list.
template <typename T, typename Reader>
std::vector<T> read_all(const ParsePairs& pairs, Reader reader) {
    std::vector<T> out;
    PairCursor cursor(pairs);
    while (std::optional<T> value = reader(cursor)) out.push_back(std::move(*value));
    return out;
}

// Needs at least one child; every caller passes a pair whose grammar rule always has one.
ParsePair first_child(const ParsePair& pair) { return *pair.children().begin(); }

// A code pair's text includes its delimiting backquotes, and the grammar lets none stand inside,
// so only the code is left.
std::string without_backquotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '`') out.push_back(c);
    }
    return out;
}

NodeParam reference(const ParsePair& pair) {
    return NodeParam{NodeParam::Reference{std::string(pair.text())}};
}

NodeParam number(const ParsePair& pair) { return NodeParam{NodeParam::Number{pair_float(pair)}}; }

// A `pattern` holds its body and, when one is written, the span; an `event`
// holds its body only.
NodeParam event_list(const ParsePair& pair, const ItemReaders& readers) {
    // parts[0] is the pattern_event_body. A pattern's optional second part is its span, so
    // `"1@0"()` keeps span 1 and `"1@0"(2)` gets 2.
    const ParsePairs parts = pair.children();
    const ParsePair body = parts[0];
    if (pair.rule() == Rule::event) {
        return NodeParam{NodeParam::Event{read_all<PatternItem>(body.children(), readers.event)}};
    }
    NodeParam::Pattern pattern;
    pattern.items = read_all<PatternItem>(body.children(), readers.pattern);
    pattern.span = parts.size() > 1 ? pair_float(parts[1]) : 1.0f;
    return NodeParam{std::move(pattern)};
}

// Each compound takes an equal share of the bar and each of its notes, rests
// included, an equal share of the compound; the arithmetic order is part of the
// language (positions are compared exactly when a score changes).
NodeParam sequence(const ParsePair& compound_notes) {
    NodeParam::Sequence out;
    const ParsePairs compounds = compound_notes.children();
    // n is at least 1, because compound_notes needs one compound. Trace "seq 60_ 62": n = 2, so 60
    // sits at 0, the rest would sit at (1*0.5)/2 = 0.25 but adds no event, and 62 sits at 0/2...
    // base 0.5, so at 0.5.
    const float n = static_cast<float>(compounds.size());
    const float inv = 1.0f / n;
    float k = 0.0f;
    for (const ParsePair compound : compounds) {
        const ParsePairs notes = compound.children();
        const float m = static_cast<float>(notes.size());
        const float base = k / n;
        float j = 0.0f;
        for (const ParsePair note : notes) {
            const float position = ((j * inv) / m) + base;
            const ParsePair inner = first_child(note);
            if (inner.rule() == Rule::integer) {
                out.events.push_back(SeqEvent{position, number(inner)});
            } else if (inner.rule() == Rule::note_ref) {
                out.events.push_back(SeqEvent{position, reference(inner)});
            }
            // Rests advance j as well, so they keep their share of the compound.
            j += 1.0f;
        }
        k += 1.0f;
    }
    return NodeParam{std::move(out)};
}

bool is_blank(char c) { return c == ' ' || c == ',' || c == '|' || c == '\t' || c == '\n'; }

// The span of a point list is "1" followed by the operator and its operand. The
// blanks the grammar lets stand between them (commas and bars among them) are
// blanks of the score, not of the arithmetic, so they are left out.
float evaluate_span(const ParsePair& math_expression) {
    // For "/ 4" the text becomes "1/4", giving 0.25; for "* (3 / 4)" it becomes "1*(3/4)", giving
    // 0.75.
    std::string text = "1";
    for (char c : math_expression.text()) {
        if (!is_blank(c)) text.push_back(c);
    }
    try {
        mu::Parser parser;
        parser.SetExpr(text);
        return static_cast<float>(parser.Eval());
    } catch (const mu::Parser::exception_type& error) {
        // Any muParser failure refuses the whole score, located at the start of the expression.
        throw RefusedStatement{math_expression.start(),
                               "cannot evaluate the span " + std::string(math_expression.text())};
    }
}

ParamList point_node_params(const ParsePair& statement) {
    const ParsePairs parts = statement.children();
    auto part = parts.begin();
    NodeParam::Points points{read_all<PointEntry>((*part).children(), parse_point)};
    ++part;
    // The span is -1 when nothing follows the points and 1 when only "!" follows. After an
    // expression, any further part is the loop mark, so "[...] /2 !" gives span 0.5 with looping.
    float span = -1.0f;
    bool looping = false;
    if (part != parts.end() && (*part).rule() == Rule::math_expression) {
        span = evaluate_span(*part);
        ++part;
        looping = part != parts.end();
    } else if (part != parts.end()) {
        span = 1.0f;
        looping = true;
    }
    // There are always three parameters: the points, the span and the loop flag.
    return {NodeParam{std::move(points)}, NodeParam{NodeParam::Number{span}},
            NodeParam{NodeParam::Bool{looping}}};
}

// Statements whose parameters are read child by child, each by its own rule.
ParamList plain_params(const ParsePair& statement) {
    // Readers are picked for every statement but used only by pattern and event children; any
    // other child rule keeps its matched text.
    const ItemReaders readers = item_readers_for(statement.rule());
    ParamList out;
    for (const ParsePair child : statement.children()) {
        switch (child.rule()) {
            case Rule::number:
                out.push_back(number(child));
                break;
            case Rule::reference:
                out.push_back(reference(child));
                break;
            case Rule::pattern:
            case Rule::event:
                out.push_back(event_list(child, readers));
                break;
            default:
                out.push_back(NodeParam{NodeParam::Text{std::string(child.text())}});
                break;
        }
    }
    return out;
}

ParamList statement_params(const ParsePair& statement) {
    switch (statement.rule()) {
        case Rule::seq:
            return {sequence(first_child(statement))};
        case Rule::choose:
            return {NodeParam{NodeParam::NumberList{
                read_all<float>(statement.children(), parse_choose_number)}}};
        case Rule::mix:
            return read_all<NodeParam>(statement.children(), parse_reference_param);
        case Rule::arrange:
            return read_all<NodeParam>(statement.children(), parse_arrange_param);
        case Rule::sp:
            return {NodeParam{NodeParam::Symbol{std::string(first_child(statement).text())}}};
        case Rule::msgsynth: {
            const ParsePairs parts = statement.children();
            // The symbol keeps its quote or backslash as written and is followed by two numbers.
            return {NodeParam{NodeParam::Text{std::string(parts[0].text())}}, number(parts[1]),
                    number(parts[2])};
        }
        case Rule::eval:
            return {NodeParam{NodeParam::Text{std::string(first_child(statement).text())}}};
        case Rule::expr:
        case Rule::meta:
            return {NodeParam{NodeParam::Text{without_backquotes(first_child(statement).text())}}};
        case Rule::pattern_synth: {
            const ParsePairs parts = statement.children();
            // The code pair's text is kept with its backquotes, unlike expr and meta.
            return {NodeParam{NodeParam::Text{std::string(parts[0].text())}}, number(parts[1])};
        }
        case Rule::point_node:
            return point_node_params(statement);
        case Rule::sendpass:
            // sendpass parses but refuses the score, located at the start of the statement.
            throw RefusedStatement{statement.start(), "sendpass has no node to build"};
        default:
            return plain_params(statement);
    }
}

std::string node_name(Rule statement) {
    // point_node is named "points"; every other statement takes its rule name.
    if (statement == Rule::point_node) return "points";
    return std::string(rule_name(statement));
}

ChainEntry chain_entry(const ParsePair& chain) {
    ChainEntry entry;
    for (const ParsePair node : chain.children()) {
        const ParsePair statement = first_child(node);
        entry.node_names.push_back(node_name(statement.rule()));
        entry.node_params.push_back(statement_params(statement));
    }
    return entry;
}

ParseError refused_score(std::string_view score, const RefusedStatement& refused) {
    // The refusal becomes an ordinary ParseError at one position, with line, column and line text
    // worked out from the score.
    return ParseError{peg::CustomError{refused.message}, peg::Position{refused.position},
                      peg::line_column(score, refused.position),
                      peg::line_text(score, refused.position)};
}

// The table of a parsed score.
BuildResult build_table(std::string_view score, const ParseTree& tree) {
    ChainTable table;
    try {
        for (const ParsePair block : tree.pairs()) {
            for (const ParsePair line : block.children()) {
                // A block's children also include the EOI pair. Comments are silent and produce
                // none.
                if (line.rule() != Rule::line) continue;
                std::string name;
                ChainEntry entry;
                for (const ParsePair part : line.children()) {
                    if (part.rule() == Rule::reference) {
                        name = std::string(part.text());
                    } else if (part.rule() == Rule::chain) {
                        entry = chain_entry(part);
                    }
                }
                // When a chain name is written twice, the later line's chain replaces the earlier
                // one.
                table.insert_or_assign(std::move(name), std::move(entry));
            }
        }
    } catch (const RefusedStatement& refused) {
        // The partly filled table is dropped, and the caller gets only the error.
        return refused_score(score, refused);
    }
    return table;
}

}  // namespace

BuildResult build_ast(std::string_view score) {
    std::variant<ParseTree, ParseError> parsed = parse_rule(Rule::block, score);
    if (ParseError* error = std::get_if<ParseError>(&parsed)) return std::move(*error);
    return build_table(score, std::get<ParseTree>(parsed));
}

BuildResult build_ast(std::string_view score, ParseMemory& memory) {
    std::variant<ParseTree, ParseError> parsed = parse_rule(Rule::block, score, memory);
    if (ParseError* error = std::get_if<ParseError>(&parsed)) return std::move(*error);
    ParseTree& tree = std::get<ParseTree>(parsed);
    BuildResult built = build_table(score, tree);
    // The records go back only after build_table has finished reading the tree. A failed parse
    // returns before this point, with no tree to release.
    memory.records = tree.release_records();
    return built;
}

}  // namespace language
