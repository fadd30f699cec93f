// The examples of the score language guide, read from the guide's fenced
// blocks. A block whose info string begins with "sorvel" is an example:
//   sorvel         a whole score that plays from a fresh engine;
//   sorvel change  a whole score that also plays as a change of the example
//                  before it, applied while that one plays;
//   sorvel error   a change of the example before it that the engine
//                  reports: the next fenced block holds the line it prints.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace guide_test {

struct FencedBlock {
    std::string info;  // the info string after the opening fence, trimmed
    std::string text;  // every line of the block, each ending in "\n"
    int line = 0;      // of the opening fence in the guide, from 1
};

enum class ExampleKind { Plays, Change, Error };

struct Example {
    ExampleKind kind;
    std::string score;
    int line;
    // A change or an error: the example it is applied to, as an index into
    // the examples; -1 when there is none before it.
    int base = -1;
    // An error: the line the demo prints for it.
    std::string printed;
};

inline std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The fence of a line: its indentation (at most three spaces) when the line
// opens or closes a block with three backquotes, nothing otherwise.
inline std::optional<std::size_t> fence_indent(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && indent < 3 && line[indent] == ' ') ++indent;
    if (line.substr(indent, 3) != "```") return std::nullopt;
    return indent;
}

inline std::vector<FencedBlock> fenced_blocks(const std::string& markdown) {
    std::vector<FencedBlock> blocks;
    std::optional<FencedBlock> open;
    std::size_t indent = 0;
    int number = 0;
    std::size_t at = 0;
    while (at < markdown.size()) {
        const std::size_t end = markdown.find('\n', at);
        const std::string_view line = std::string_view(markdown).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? markdown.size() : end + 1;
        ++number;
        const std::optional<std::size_t> fence = fence_indent(line);
        if (!open) {
            if (fence) {
                open = FencedBlock{trimmed(line.substr(*fence + 3)), {}, number};
                indent = *fence;
            }
        } else if (fence && trimmed(line) == "```") {
            blocks.push_back(std::move(*open));
            open.reset();
        } else {
            std::size_t cut = 0;
            while (cut < indent && cut < line.size() && line[cut] == ' ') ++cut;
            open->text.append(line.substr(cut));
            open->text.push_back('\n');
        }
    }
    if (open) blocks.push_back(std::move(*open));  // an unclosed block runs to the end
    return blocks;
}

inline std::string guide_text() {
    std::ifstream in(ZEN_GUIDE_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What reading the guide's examples found: the examples, and every problem
// with their markings (an unknown marking, an error without its line, a
// change with nothing before it).
struct GuideExamples {
    std::vector<Example> examples;
    std::vector<std::string> problems;
};

inline GuideExamples read_examples(const std::string& markdown) {
    GuideExamples out;
    const std::vector<FencedBlock> blocks = fenced_blocks(markdown);
    int last_playing = -1;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const FencedBlock& block = blocks[b];
        if (block.info.rfind("sorvel", 0) != 0) continue;
        const std::string where = "the block at line " + std::to_string(block.line);
        Example example{ExampleKind::Plays, block.text, block.line, last_playing, {}};
        if (block.info == "sorvel") {
            example.base = -1;
        } else if (block.info == "sorvel change") {
            example.kind = ExampleKind::Change;
        } else if (block.info == "sorvel error") {
            example.kind = ExampleKind::Error;
            const bool has_line = b + 1 < blocks.size() && blocks[b + 1].info == "text";
            if (!has_line) {
                out.problems.push_back(where + " shows an error but no ```text block follows it");
                continue;
            }
            const std::string& printed = blocks[b + 1].text;
            if (printed.empty() || printed.find('\n') != printed.size() - 1) {
                out.problems.push_back(where + ": the printed line after it is not one line");
                continue;
            }
            example.printed = printed.substr(0, printed.size() - 1);
        } else {
            out.problems.push_back(where + " has the unknown marking \"" + block.info +
                                   "\" (sorvel, sorvel change or sorvel error)");
            continue;
        }
        if (example.kind != ExampleKind::Plays && example.base < 0) {
            out.problems.push_back(where + " changes a score, but no example plays before it");
            continue;
        }
        out.examples.push_back(std::move(example));
        if (out.examples.back().kind != ExampleKind::Error) {
            last_playing = static_cast<int>(out.examples.size()) - 1;
        }
    }
    return out;
}

}  // namespace guide_test
