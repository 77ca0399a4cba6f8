// Everything below a folder, to show that an operation touched nothing it
// should not: each item's path relative to the folder, with its kind and
// content (a file's size and CRC-32, a link's target, its permission bits).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korvan::test {

using TreeSnapshot = std::map<std::string, std::string>;

// Items whose relative path starts with one of `skip` (a folder name) are left out.
TreeSnapshot snapshot_tree(const std::filesystem::path& root, const std::vector<std::string>& skip = {});

}  // namespace korvan::test
