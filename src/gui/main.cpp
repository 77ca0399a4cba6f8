// Korvan's entry point: clear the work folders, read the command line, open
// the window and drive it until it closes; then end, leaving no temporary of
// a job that was still running behind.
#include <cstdio>

#include "gui/core/shutdown.hpp"
#include "gui/core/startup.hpp"
#include "gui/host/window_host.hpp"
#include "gui/platform/platform.hpp"
#include "lib/common/allocator.hpp"

int main(int argc, char** argv) {
    using namespace korvan;
    allocator::keep_freed_memory();
    clear_work_folders_at_start(platform::system_platform());
    const CommandLine command_line = parse_command_line(argc, argv);
    auto ran = run_window(WindowSpec{}, [&] { return create_app(command_line); });
    if (!ran) std::fprintf(stderr, "Error: %s\n", ran.error().message().c_str());
    end_process(ran ? 0 : 1);
}
