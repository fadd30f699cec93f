// The quick check, after every node's block, that its outputs hold only
// finite samples (the graph processor's guard runs it; see NonFiniteGuard).
#pragma once

#include <cstdint>
#include <span>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// True when partial sums of the samples stay finite, which proves every sample
// finite. False when a sample is not finite, and also when finite samples sum
// past the float range (then the caller looks sample by sample). Every kernel
// adds the same samples in the same order, so every kernel gives this answer.
bool partial_sums_finite(std::span<const SampleBlock> blocks);

// The loops the check may run: the portable one (vectorised for the baseline
// of the target) and, on x86-64, an AVX2 one, chosen once at start-up when the
// processor has it. Chosen by the program's own start-up code rather than by a
// resolver that the dynamic loader calls while it relocates the program, which
// runs before a sanitizer's runtime is set up.
enum class FiniteScanKernel : std::uint8_t { portable, avx2 };

// Whether this build and this processor can run `kernel`.
bool finite_scan_kernel_available(FiniteScanKernel kernel);

// The kernel partial_sums_finite runs.
FiniteScanKernel chosen_finite_scan_kernel();

// The check with the given kernel, which must be available (tests compare the
// kernels).
bool partial_sums_finite(std::span<const SampleBlock> blocks, FiniteScanKernel kernel);

}  // namespace synthesis
