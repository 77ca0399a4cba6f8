// Loading the OpenGL driver ahead. With Mesa, making the window's GL context
// loads and relocates the driver and LLVM, most of a start; GLFW first spends
// some 25 ms connecting to the X server. Begun on a thread at once, the load
// overlaps that connection, and GLX later finds the driver in memory.
#pragma once

#include <future>
#include <string>
#include <string_view>

namespace korvan {

// What decides whether GLX will use Mesa: the vendor the environment names
// (__GLX_VENDOR_LIBRARY_NAME), whether indirect rendering is forced and
// whether NVIDIA's kernel driver is loaded (its own GLX library then serves
// the screens).
struct GlVendorHints {
    std::string_view vendor;
    bool indirect = false;
    bool nvidia_kernel_driver = false;
};

bool mesa_serves_glx(const GlVendorHints& hints);

// The Mesa driver beside the GLX library at `glx_library` (one file under
// every driver's name), or in the first folder of `drivers_path`
// (LIBGL_DRIVERS_PATH) when that is set.
std::string mesa_driver_file(std::string_view glx_library, std::string_view drivers_path);

// Loads Mesa's GLX library and driver on a thread when GLX will use them;
// nothing otherwise. The libraries stay loaded for the process's life.
std::future<void> begin_loading_gl_driver();

}  // namespace korvan
