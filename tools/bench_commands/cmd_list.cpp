#include <cstdio>
#include <algorithm>
#include <charconv>
#include <string>

#include "bench_commands/commands.hpp"
#include "lib/engine.hpp"

namespace korvan::bench {
namespace {

void put_number(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void put_optional(std::string& out, const std::optional<std::uint64_t>& value) {
    if (value) {
        put_number(out, *value);
    } else {
        out += '-';
    }
}

template <class... Values>
void put_printf(std::string& out, const char* format, Values... values) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

void put_entry(std::string& out, const EntryInfo& e) {
    put_number(out, e.index);
    out += '\t';
    out += e.name;
    out += '\t';
    put_optional(out, e.size);
    out += '\t';
    put_optional(out, e.compressed_size);
    out += '\t';
    out += e.method ? *e.method : std::string("-");
    out += '\t';
    if (e.crc32) {
        put_printf(out, "%08X", static_cast<unsigned>(*e.crc32));
    } else {
        out += '-';
    }
    out += '\t';
    if (e.modified) {
        const auto& t = *e.modified;
        put_printf(out, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year}, unsigned{t.month}, unsigned{t.day},
                   unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    } else {
        out += '-';
    }
    out += e.is_dir ? "\t1\t" : "\t0\t";
    put_number(out, e.data_offset);
    out += '\n';
}

}  // namespace

int cmd_list(const Args& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: korvan-bench list ARCHIVE\n");
        return 2;
    }
    auto listing = list_entries(args[0]);
    if (!listing) {
        std::fprintf(stderr, "%s\n", listing.error().message().c_str());
        return 1;
    }
    std::string out(format_name(listing->format));
    out += '\n';
    for (const auto& entry : listing->entries) {
        put_entry(out, entry);
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace korvan::bench
