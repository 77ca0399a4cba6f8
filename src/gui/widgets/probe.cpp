/*
 * Keeps each name's latest rectangle in the installed recorder and counts every recording of it.
 */
#include "gui/widgets/probe.hpp"

namespace korvan::probe::detail {

void record(std::string_view name, Rect rect) {
    auto it = current->items.find(name);
    if (it == current->items.end()) it = current->items.emplace(std::string(name), rect).first;
    it->second = rect;
    ++current->hits[std::string(name)];
}

}  // namespace korvan::probe::detail
