// Free names for entries of an extraction that would land on the path of an
// entry stored under another name (the NFC and NFD forms of one name, or
// bytes that decode to the same text): both are kept, the later one beside
// the first as "café (2).txt".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvan {

// `path` ("/"-separated) with " (n)" before the extension of its last
// component: "a/café (2).txt", "a/README (2)", ".profile (2)".
std::string numbered_name(std::string_view path, unsigned n);

class FreeNames {
public:
    // The first numbered name of `path`, from 2 on, that `taken` says is
    // free. Numbers already given for `path` are not tried again, so many
    // entries on one path cost one probe each.
    std::string next(std::string_view path, const std::function<bool(std::string_view)>& taken);

private:
    std::unordered_map<std::string, unsigned> next_number_;
};

}  // namespace korvan
