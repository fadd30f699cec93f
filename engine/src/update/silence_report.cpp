/*
 * Moves the non-finite guard's count of silenced nodes into the engine's silence report, and later
 * turns that report into one SilencedNode status. collect_silenced describes the guard's first
 * silenced node only while the report is empty, then adds the count and clears the guard.
 * report_silenced builds the message in a stack buffer and empties the report. FixedText writes
 * into fixed arrays and cuts any overflow, so neither step allocates.
 */
#include "engine/silence_report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "engine/music_engine.hpp"

namespace engine {

namespace {

// Appends text to a fixed buffer, cutting what does not fit; allocates nothing.
class FixedText {
public:
    FixedText(char* data, std::size_t room) : data_(data), room_(room) {}

    FixedText& operator<<(std::string_view text) {
        // length_ never passes room_, so the subtraction cannot wrap: with room 5 and length 3,
        // "abcd" copies only "ab".
        const std::size_t n = std::min(text.size(), room_ - length_);
        std::copy_n(text.data(), n, data_ + length_);
        length_ += n;
        return *this;
    }

    FixedText& operator<<(std::uint32_t number) {
        // Ten digits hold the largest 32-bit value, 4294967295, so to_chars always has room.
        char digits[10];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }

    std::size_t length() const { return length_; }

private:
    char* data_;
    std::size_t room_;
    std::size_t length_ = 0;
};

// "lpf in chain o": the node's keyword and its chain, found through the chain
// map and the table in effect (both describe the graph between updates).
void describe_node(const MusicEngine& engine, std::uint32_t index, FixedText& out) {
    // The first chain whose node list holds the index names the node, and its position in that
    // list indexes the applied table's node names.
    for (const auto& [chain, nodes] : engine.chain_node_map) {
        const auto at = std::find(nodes.begin(), nodes.end(), index);
        if (at == nodes.end()) continue;
        const auto entry = engine.applied_chains.find(chain);
        const auto position = static_cast<std::size_t>(at - nodes.begin());
        if (entry != engine.applied_chains.end() && position < entry->second.node_names.size()) {
            out << entry->second.node_names[position];
        } else {
            out << "a node";
        }
        out << " in chain " << chain;
        return;
    }
    out << "a node";
}

}  // namespace

void collect_silenced(MusicEngine& engine) {
    synthesis::NonFiniteGuard& guard = engine.synth_context.non_finite;
    if (guard.silenced_count == 0) return;
    SilenceReport& report = engine.silence_report;
    // Only the first silenced node since the last report is described; later ones only add to the
    // count.
    if (report.count == 0) {
        FixedText first(report.first.data(), report.first.size());
        describe_node(engine, guard.first_silenced, first);
        report.first_length = first.length();
    }
    report.count += guard.silenced_count;
    guard.silenced_count = 0;
}

void report_silenced(SilenceReport& report, EngineStatus& status) {
    // When a status of nonzero kind is already set, it is left in place and the count is kept, so
    // a later call reports the silence.
    if (report.count == 0 || status.kind() != 0) return;
    std::array<char, 254> text{};
    FixedText message(text.data(), text.size());
    message << "silenced " << std::string_view(report.first.data(), report.first_length);
    if (report.count == 1) {
        message << ": it made a sample that is not a finite number and stays silent until the "
                   "score changes it or what feeds it";
    } else {
        message << " and " << (report.count - 1)
                << (report.count == 2 ? " more node" : " more nodes")
                << ": each made a sample that is not a finite number and stays silent until the "
                   "score changes it or what feeds it";
    }
    status = make_status(StatusKind::SilencedNode, std::string_view(text.data(), message.length()));
    report.count = 0;
}

}  // namespace engine
