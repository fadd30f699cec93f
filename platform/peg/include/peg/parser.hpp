// A small PEG runtime. A grammar is written as C++ functions over a
// ParserState: each operation tries to match at the current position, returns
// whether it matched, and on failure leaves the position and the pair list as
// they were. Rules leave pairs according to the lookahead and atomicity modes
// and record what was attempted at the farthest failing position, which is
// what a parse error reports.
//
// No blanks are ever skipped implicitly: a grammar writes every blank it
// accepts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "peg/error.hpp"
#include "peg/pairs.hpp"
#include "peg/position.hpp"

namespace peg {

enum class Lookahead : unsigned char { None, Positive, Negative };

// Atomic: no pairs for rules called inside and no attempt recording.
// CompoundAtomic: pairs and recording as usual. NonAtomic: the initial mode.
enum class Atomicity : unsigned char { Atomic, CompoundAtomic, NonAtomic };

// The storage a parse fills: the pairs and the attempt lists. Parses that
// are handed the same memory reuse it and keep its capacity, so once it has
// held the largest input no parse allocates or faults in memory for them.
template <class Rule>
struct ParseMemory {
    std::vector<PairRecord<Rule>> records;
    std::vector<Rule> positives;
    std::vector<Rule> negatives;
};

template <class Rule>
class ParserState {
public:
    explicit ParserState(std::string_view input) : input_(input) { records_.reserve(64); }

    // A state that works in `memory` and gives back what the tree does not
    // take when it ends.
    ParserState(std::string_view input, ParseMemory<Rule>& memory)
        : input_(input),
          records_(std::move(memory.records)),
          positives_(std::move(memory.positives)),
          negatives_(std::move(memory.negatives)),
          memory_(&memory) {
        records_.clear();
        positives_.clear();
        negatives_.clear();
        records_.reserve(64);
    }

    ~ParserState() {
        if (memory_ == nullptr) return;
        if (records_.capacity() > memory_->records.capacity())
            memory_->records = std::move(records_);
        memory_->positives = std::move(positives_);
        memory_->negatives = std::move(negatives_);
    }
    ParserState(const ParserState&) = delete;
    ParserState& operator=(const ParserState&) = delete;

    std::string_view input() const { return input_; }
    std::size_t position() const { return pos_; }

    // Exactly these bytes. Most attempts (a grammar tries its keywords one by
    // one) fail at the first byte, which is compared before the rest.
    bool literal(std::string_view text) {
        if (text.empty()) return true;
        if (input_.size() - pos_ < text.size() || input_[pos_] != text[0]) return false;
        if (input_.compare(pos_, text.size(), text) != 0) return false;
        pos_ += text.size();
        return true;
    }

    // The same, comparing ASCII letters without regard to case.
    bool literal_insensitive(std::string_view text) {
        if (input_.size() - pos_ < text.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (ascii_lower(input_[pos_ + i]) != ascii_lower(text[i])) return false;
        }
        pos_ += text.size();
        return true;
    }

    // One character c with low <= c <= high.
    bool range(char32_t low, char32_t high) {
        if (pos_ >= input_.size()) return false;
        const char32_t c = decode_char(input_, pos_);
        if (c < low || c > high) return false;
        pos_ += char_length(input_, pos_);
        return true;
    }

    // Any one whole character.
    bool any() {
        if (pos_ >= input_.size()) return false;
        pos_ += char_length(input_, pos_);
        return true;
    }

    bool start_of_input() const { return pos_ == 0; }
    bool end_of_input() const { return pos_ == input_.size(); }

    // Runs the body; when it fails, position and pairs return to their state
    // at the start.
    template <class F>
    bool sequence(F&& body) {
        const std::size_t pos = pos_;
        const std::size_t pairs = records_.size();
        if (body()) return true;
        pos_ = pos;
        records_.resize(pairs);
        return false;
    }

    // Zero or one match of the body; always succeeds.
    template <class F>
    bool optional(F&& body) {
        sequence(body);
        return true;
    }

    // As many matches of the body as it takes, never giving one back; always
    // succeeds. A match that consumes nothing ends the repetition (it would
    // otherwise repeat the same match forever).
    template <class F>
    bool repeat(F&& body) {
        for (;;) {
            const std::size_t before = pos_;
            if (!sequence(body) || pos_ == before) return true;
        }
    }

    // Succeeds, consuming nothing, exactly where the body fails.
    template <class F>
    bool negative_lookahead(F&& body) {
        const Lookahead outer = lookahead_;
        lookahead_ = outer == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
        const std::size_t pos = pos_;
        const std::size_t pairs = records_.size();
        const bool matched = body();
        lookahead_ = outer;
        pos_ = pos;
        records_.resize(pairs);
        return !matched;
    }

    // Runs the body in the given mode and restores the previous mode.
    template <class F>
    bool atomic(Atomicity mode, F&& body) {
        const Atomicity outer = atomicity_;
        atomicity_ = mode;
        const bool matched = body();
        atomicity_ = outer;
        return matched;
    }

    // A rule: leaves a pair for `rule` over what the body matched (unless under
    // a lookahead or in atomic mode) and records the attempt.
    template <class F>
    bool rule(Rule rule, F&& body) {
        const std::size_t start = pos_;
        const std::size_t pairs = records_.size();
        Attempts noted;
        if (start == attempt_pos_) {
            noted = {positives_.size(), negatives_.size()};
        }
        const bool open = lookahead_ == Lookahead::None && atomicity_ != Atomicity::Atomic;
        if (open) records_.push_back(PairRecord<Rule>{rule, start, start, 0});

        if (body()) {
            if (lookahead_ == Lookahead::Negative) record(rule, start, noted, false);
            if (open) {
                records_[pairs].end = pos_;
                records_[pairs].next = records_.size();
            }
            return true;
        }
        if (lookahead_ != Lookahead::Negative) record(rule, start, noted, true);
        pos_ = start;
        records_.resize(pairs);
        return false;
    }

    // The pairs matched so far, as a tree (call once, after the start rule
    // succeeded).
    Tree<Rule> take_tree() { return Tree<Rule>(input_, std::move(records_), pos_); }

    // The error for a failed parse: attempts at the recorded position, each
    // list sorted by rule index with repeats removed.
    Error<Rule> make_error() const {
        ParsingError<Rule> lists{positives_, negatives_};
        sort_unique(lists.positives);
        sort_unique(lists.negatives);
        return Error<Rule>{std::move(lists), Position{attempt_pos_},
                           line_column(input_, attempt_pos_), line_text(input_, attempt_pos_)};
    }

    std::size_t attempt_position() const { return attempt_pos_; }

private:
    struct Attempts {
        std::size_t positives = 0;
        std::size_t negatives = 0;
    };

    static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

    static void sort_unique(std::vector<Rule>& rules) {
        std::sort(rules.begin(), rules.end(), [](Rule a, Rule b) {
            return static_cast<std::underlying_type_t<Rule>>(a) <
                   static_cast<std::underlying_type_t<Rule>>(b);
        });
        rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    }

    // Records `rule`, which began at `start`, as expected (positive) or
    // refused (negative). Only the farthest position keeps attempts; when the
    // rules inside left exactly one entry there, that entry stands for this
    // rule, otherwise this rule replaces what they left.
    void record(Rule rule, std::size_t start, Attempts noted, bool positive) {
        if (atomicity_ == Atomicity::Atomic) return;
        if (start == attempt_pos_) {
            const std::size_t now = positives_.size() + negatives_.size();
            if (now == noted.positives + noted.negatives + 1) return;
            positives_.resize(std::min(positives_.size(), noted.positives));
            negatives_.resize(std::min(negatives_.size(), noted.negatives));
        } else if (start > attempt_pos_) {
            positives_.clear();
            negatives_.clear();
            attempt_pos_ = start;
        } else {
            return;
        }
        (positive ? positives_ : negatives_).push_back(rule);
    }

    std::string_view input_;
    std::size_t pos_ = 0;
    std::vector<PairRecord<Rule>> records_;
    Lookahead lookahead_ = Lookahead::None;
    Atomicity atomicity_ = Atomicity::NonAtomic;
    std::size_t attempt_pos_ = 0;
    std::vector<Rule> positives_;
    std::vector<Rule> negatives_;
    ParseMemory<Rule>* memory_ = nullptr;
};

template <class Rule>
using ParseResult = std::variant<Tree<Rule>, Error<Rule>>;

// Runs `start` (a callable taking ParserState<Rule>&) over the input: the tree
// of pairs when it matches, the parse error otherwise. The start rule need not
// consume the whole input; grammars that want that end with end_of_input.
template <class Rule, class F>
ParseResult<Rule> parse(std::string_view input, F&& start) {
    ParserState<Rule> state(input);
    if (start(state)) return state.take_tree();
    return state.make_error();
}

// The same in reused memory: the tree's pairs live in storage taken from
// `memory`; give it back with memory.records = tree.release_records() once
// the tree is no longer needed.
template <class Rule, class F>
ParseResult<Rule> parse(std::string_view input, ParseMemory<Rule>& memory, F&& start) {
    ParserState<Rule> state(input, memory);
    if (start(state)) return state.take_tree();
    return state.make_error();
}

}  // namespace peg
