/*
 * Decides from the environment whether GLX will pick Mesa, and if it will, loads Mesa's GLX
 * library and the driver file beside it on a background thread. The handles are never closed, so
 * both stay mapped for GLX to find. mesa_serves_glx and mesa_driver_file work only on the strings
 * given to them, and load_mesa gathers those from the environment and from the path the loader
 * resolved.
 */
#include "gui/host/gl_driver.hpp"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>

namespace korvan {
namespace {

constexpr const char* kMesaGlx = "libGLX_mesa.so.0";
// Mesa builds every driver into one file and installs it under each
// driver's name, software rendering's among them.
constexpr const char* kDriverName = "swrast_dri.so";

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string loaded_path(void* handle) {
    link_map* map = nullptr;
    // The link map gives the path the loader actually chose; any failure gives an empty path, for
    // which mesa_driver_file returns nothing and no driver is loaded.
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    return map->l_name;
}

void load_mesa() {
    if (env("DISPLAY").empty()) return;  // GLFW cannot start: nothing to load for
    const GlVendorHints hints{env("__GLX_VENDOR_LIBRARY_NAME"), !env("LIBGL_ALWAYS_INDIRECT").empty(),
                              ::access("/proc/driver/nvidia/version", F_OK) == 0};
    if (!mesa_serves_glx(hints)) return;
    void* glx = ::dlopen(kMesaGlx, RTLD_LAZY | RTLD_LOCAL);
    if (glx == nullptr) return;
    const std::string driver = mesa_driver_file(loaded_path(glx), env("LIBGL_DRIVERS_PATH"));
    if (!driver.empty()) ::dlopen(driver.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

}  // namespace

bool mesa_serves_glx(const GlVendorHints& hints) {
    if (hints.indirect) return false;
    // A named vendor settles it before the NVIDIA check.
    if (!hints.vendor.empty()) return hints.vendor == "mesa";
    return !hints.nvidia_kernel_driver;
}

std::string mesa_driver_file(std::string_view glx_library, std::string_view drivers_path) {
    std::string folder;
    if (!drivers_path.empty()) {
        // Only the first folder is used: "/a:/b" gives "/a", and with no colon find gives npos and
        // substr keeps the whole string. A leading colon leaves an empty folder, which is refused
        // below.
        folder = drivers_path.substr(0, drivers_path.find(':'));
    } else {
        const std::size_t slash = glx_library.rfind('/');
        if (slash == std::string_view::npos) return {};
        // For example "/usr/lib/libGLX_mesa.so.0" gives "/usr/lib/dri", so the driver is
        // "/usr/lib/dri/swrast_dri.so"; a name with no slash gives nothing.
        folder = std::string(glx_library.substr(0, slash)) + "/dri";
    }
    if (folder.empty()) return {};
    return folder + "/" + kDriverName;
}

std::future<void> begin_loading_gl_driver() { return std::async(std::launch::async, load_mesa); }

}  // namespace korvan
