// Operators, value signals, noise, filters, delays and envelopes.
#include "factory_rows.hpp"

namespace engine::factory {

void add_processor_rows(RowTable& rows) { static_cast<void>(rows); }

}  // namespace engine::factory
