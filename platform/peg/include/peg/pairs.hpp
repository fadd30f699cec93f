// The parse tree a successful parse leaves: pairs of (rule, byte span) with
// their children in text order. The tree is stored flat, in pre-order, so that
// a failed attempt can drop its pairs by truncating one vector; each record
// knows where its subtree ends, which makes walking children cheap.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace peg {

template <class Rule>
struct PairRecord {
    Rule rule;
    std::size_t start = 0;
    std::size_t end = 0;
    // Index one past the last record of this pair's subtree: the next sibling.
    std::size_t next = 0;
};

template <class Rule>
class Pairs;

// A view of one pair. Valid while the Tree it came from (and its input) lives.
template <class Rule>
class Pair {
public:
    Pair(std::string_view input, const PairRecord<Rule>* records, std::size_t index)
        : input_(input), records_(records), index_(index) {}

    Rule rule() const { return records_[index_].rule; }
    std::size_t start() const { return records_[index_].start; }
    std::size_t end() const { return records_[index_].end; }
    // The slice of the input this pair matched.
    std::string_view text() const { return input_.substr(start(), end() - start()); }
    Pairs<Rule> children() const {
        return Pairs<Rule>(input_, records_, index_ + 1, records_[index_].next);
    }

private:
    std::string_view input_;
    const PairRecord<Rule>* records_;
    std::size_t index_;
};

// A run of sibling pairs, in text order.
template <class Rule>
class Pairs {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Pair<Rule>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Pair<Rule>;

        iterator() = default;
        iterator(std::string_view input, const PairRecord<Rule>* records, std::size_t index)
            : input_(input), records_(records), index_(index) {}
        Pair<Rule> operator*() const { return Pair<Rule>(input_, records_, index_); }
        iterator& operator++() {
            index_ = records_[index_].next;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        std::string_view input_;
        const PairRecord<Rule>* records_ = nullptr;
        std::size_t index_ = 0;
    };

    Pairs(std::string_view input, const PairRecord<Rule>* records, std::size_t first,
          std::size_t last)
        : input_(input), records_(records), first_(first), last_(last) {}

    iterator begin() const { return iterator(input_, records_, first_); }
    iterator end() const { return iterator(input_, records_, last_); }
    bool empty() const { return first_ == last_; }
    std::size_t size() const {
        std::size_t n = 0;
        for (std::size_t i = first_; i != last_; i = records_[i].next) ++n;
        return n;
    }
    // The i-th pair of the run; i must be below size().
    Pair<Rule> operator[](std::size_t i) const {
        iterator it = begin();
        while (i-- > 0) ++it;
        return *it;
    }

private:
    std::string_view input_;
    const PairRecord<Rule>* records_;
    std::size_t first_;
    std::size_t last_;
};

// The result of a successful parse. It refers to the input text, which must
// outlive it; moving the tree keeps views taken from it valid.
template <class Rule>
class Tree {
public:
    Tree(std::string_view input, std::vector<PairRecord<Rule>> records, std::size_t matched_end)
        : input_(input), records_(std::move(records)), matched_end_(matched_end) {}

    // The top-level pairs (for a start rule that leaves a pair, exactly one).
    Pairs<Rule> pairs() const { return Pairs<Rule>(input_, records_.data(), 0, records_.size()); }
    std::string_view input() const { return input_; }
    // Where the start rule's match ended (silent start rules leave no pair to tell).
    std::size_t matched_end() const { return matched_end_; }
    // Every pair in pre-order, for callers that want to scan the whole tree.
    const std::vector<PairRecord<Rule>>& records() const { return records_; }
    // Hands the pair storage over (for a later parse to reuse); the tree is
    // empty afterwards.
    std::vector<PairRecord<Rule>> release_records() {
        matched_end_ = 0;
        return std::move(records_);
    }

private:
    std::string_view input_;
    std::vector<PairRecord<Rule>> records_;
    std::size_t matched_end_ = 0;
};

}  // namespace peg
