#pragma once
// The whole GPU layer.

#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/command.hpp"
#include "gpu/device.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/queue.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/texture.hpp"
#include "gpu/types.hpp"
