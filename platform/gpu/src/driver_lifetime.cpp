#include "driver_lifetime.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace gpu::detail {
namespace {

// Mesa's drivers ("swrast_dri.so" and the like) and its window-system
// vendor libraries ("libEGL_mesa.so.0", "libGLX_mesa.so.0").
bool is_gl_driver(std::string_view path) {
    return path.find("_dri.so") != std::string_view::npos ||
           path.find("_mesa.so") != std::string_view::npos;
}

int pin(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name != nullptr && is_gl_driver(info->dlpi_name)) {
        // Already loaded: this only takes another reference and marks it
        // never to be unloaded; the reference is kept on purpose.
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

}  // namespace

void keep_gl_driver_loaded() { dl_iterate_phdr(pin, nullptr); }

}  // namespace gpu::detail
