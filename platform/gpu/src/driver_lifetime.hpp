// The GL driver that made the current context stays loaded until the process
// ends.
#pragma once

namespace gpu::detail {

// The window system unloads Mesa's driver when its last context or display
// goes, and with it the names of the memory the driver keeps in its own
// globals; a leak checker at exit then sees that memory as lost by code it
// cannot name. The program uses its context to the end anyway, so the driver
// objects loaded so far are marked never to be unloaded.
void keep_gl_driver_loaded();

}  // namespace gpu::detail
