/*
 * Reads a factory row's parameters by position. A missing position or a form the row does not
 * accept throws UnusableParams, which build_node reports as an unplayable node.
 */
#include "factory_rows.hpp"

namespace engine::factory {

using language::NodeParam;

const NodeParam& param_at(const FactoryArgs& args, std::size_t position) {
    if (position >= args.params.size()) throw UnusableParams{};
    return args.params[position];
}

float number_at(const FactoryArgs& args, std::size_t position) {
    const auto* number = std::get_if<NodeParam::Number>(&param_at(args, position).value);
    if (number == nullptr) throw UnusableParams{};
    return number->value;
}

// A number gives its value and no reference. A reference gives the row's fallback together with
// the reference's text, so the node is built with the fallback value. Any other form throws.
NumberOrReference number_or_reference_at(const FactoryArgs& args, std::size_t position,
                                         float fallback) {
    const NodeParam& param = param_at(args, position);
    if (const auto* number = std::get_if<NodeParam::Number>(&param.value)) {
        return {number->value, std::nullopt};
    }
    if (const auto* reference = std::get_if<NodeParam::Reference>(&param.value)) {
        return {fallback, reference->text};
    }
    throw UnusableParams{};
}

// Returns nothing for a plain number, else the one reference name; this is the form built takes as
// a node's references.
std::vector<std::string> references_of(const NumberOrReference& value) {
    if (!value.reference) return {};
    return {*value.reference};
}

UpdateError event_without_span(std::string_view name) {
    return UpdateError{UpdateError::Unplayable{"cannot use an event list without a span in " +
                                               std::string(name) +
                                               "; write a span after it, such as (1)"}};
}

}  // namespace engine::factory
