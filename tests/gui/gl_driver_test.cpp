/*
 * Table-driven checks of two GL driver helpers. mesa_serves_glx answers yes or no for a set of
 * vendor hints. mesa_driver_file turns a GLX library path and a colon-separated drivers path into
 * a driver file path. Each case's name or inputs go into its failure message.
 */
#include <gtest/gtest.h>

#include "gui/host/gl_driver.hpp"

namespace korvan {
namespace {

// In these cases a named Mesa vendor wins over NVIDIA's kernel driver, forced indirect rendering
// alone turns Mesa off, and empty hints count as Mesa.
TEST(GlDriver, MesaIsLoadedAheadOnlyWhereGlxWillUseIt) {
    struct Case {
        const char* name;
        GlVendorHints hints;
        bool mesa;
    };
    const Case cases[] = {
        {"nothing named", {}, true},
        {"Mesa named", {.vendor = "mesa"}, true},
        {"another vendor named", {.vendor = "nvidia"}, false},
        {"NVIDIA's kernel driver loaded", {.nvidia_kernel_driver = true}, false},
        {"Mesa named beside NVIDIA's kernel driver", {.vendor = "mesa", .nvidia_kernel_driver = true}, true},
        {"indirect rendering forced", {.indirect = true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(mesa_serves_glx(c.hints), c.mesa) << c.name;
}

// A non-empty drivers path wins, and its first folder is used. Without one, the file comes from
// the dri folder beside the GLX library. A bare library name, or a drivers path whose first folder
// is empty, gives an empty string.
TEST(GlDriver, DriverFileLiesBesideTheGlxLibraryOrOnTheDriversPath) {
    struct Case {
        const char* glx;
        const char* drivers_path;
        const char* file;
    };
    const Case cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", "", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
        {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", "/opt/mesa/dri:/usr/lib/dri", "/opt/mesa/dri/swrast_dri.so"},
        {"libGLX_mesa.so.0", "", ""},  // no folder known
        {"", "", ""},
        {"/usr/lib/libGLX_mesa.so.0", ":/opt/dri", ""},  // an empty first folder names none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mesa_driver_file(c.glx, c.drivers_path), c.file) << c.glx << " | " << c.drivers_path;
    }
}

}  // namespace
}  // namespace korvan
