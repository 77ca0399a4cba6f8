#include <cstdio>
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

void put_hex8(std::string& out, std::uint32_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// At least `width` digits, zero-padded; no printf in the per-entry loop.
void put_padded(std::string& out, unsigned value, std::size_t width) {
    char buffer[12];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const auto length = static_cast<std::size_t>(end - buffer);
    if (length < width) out.append(width - length, '0');
    out.append(buffer, end);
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
    out += e.method == EntryMethod::NoMethod ? std::string_view("-") : method_name(e.method);
    out += '\t';
    if (e.crc32) {
        put_hex8(out, *e.crc32);
    } else {
        out += '-';
    }
    out += '\t';
    if (e.modified) {
        const auto& t = *e.modified;
        put_padded(out, t.year, 4);
        out += '-';
        put_padded(out, t.month, 2);
        out += '-';
        put_padded(out, t.day, 2);
        out += ' ';
        put_padded(out, t.hour, 2);
        out += ':';
        put_padded(out, t.minute, 2);
        out += ':';
        put_padded(out, t.second, 2);
    } else {
        out += '-';
    }
    out += e.is_dir ? "\t1\n" : "\t0\n";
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
