// Subcommands of korvan-bench. Each takes the arguments after its name and
// returns the exit status: 0 on success, 1 when the engine failed (its
// outermost message on standard error), 2 on a usage error.
#pragma once

#include <string>
#include <vector>

namespace korvan::bench {

using Args = std::vector<std::string>;

int cmd_list(const Args& args);
int cmd_test(const Args& args);
int cmd_extract(const Args& args);
int cmd_compress(const Args& args);
int cmd_edit(const Args& args);

}  // namespace korvan::bench
