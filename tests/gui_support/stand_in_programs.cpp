/*
 * Puts a temporary folder of scripts first on PATH for the object's lifetime, then restores the
 * saved PATH.
 */
#include "gui_support/stand_in_programs.hpp"

#include <cstdlib>

namespace korvan::test {

StandInPrograms::StandInPrograms() {
    const char* path = std::getenv("PATH");
    // An unset PATH is saved, and later restored, as /usr/bin:/bin.
    old_path_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.path().native() + ":" + old_path_).c_str(), 1);
}

StandInPrograms::~StandInPrograms() { ::setenv("PATH", old_path_.c_str(), 1); }

void StandInPrograms::add(const std::string& name, std::string_view body) {
    write_file(dir_ / name, "#!/bin/sh\n" + std::string(body));
    // owner_all makes the script executable.
    fs::permissions(dir_ / name, fs::perms::owner_all);
}

}  // namespace korvan::test
