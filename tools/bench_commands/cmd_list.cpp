#include <cstdio>
#include <charconv>
#include <string>
#include <vector>

#include "bench_commands/commands.hpp"
#include "lib/common/pool.hpp"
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
    char text[8];
    for (int i = 7; i >= 0; --i, value >>= 4) text[i] = digits[value & 0xF];
    out.append(text, sizeof text);
}

// The last `width` decimal digits of `value`, zero-padded, at `at`.
void write_padded(char* at, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DD hh:mm:ss"; no printf in the per-entry loop. A year past 9999
// (tar and 7z times can hold one) keeps all its digits.
void put_datetime(std::string& out, const EntryDateTime& t) {
    if (t.year > 9999) put_number(out, t.year / 10000);
    char text[] = "0000-00-00 00:00:00";
    write_padded(text, t.year % 10000, 4);
    write_padded(text + 5, t.month, 2);
    write_padded(text + 8, t.day, 2);
    write_padded(text + 11, t.hour, 2);
    write_padded(text + 14, t.minute, 2);
    write_padded(text + 17, t.second, 2);
    out.append(text, sizeof text - 1);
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
        put_datetime(out, *e.modified);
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
    const std::string format = std::string(format_name(listing->format)) + '\n';
    std::fwrite(format.data(), 1, format.size(), stdout);
    // Lines are made on the pool a wave of runs at a time and written in
    // order, so a long listing is not formatted on one thread while the
    // others wait, and only a wave of text is held.
    constexpr std::size_t kRun = 4096;
    const std::vector<EntryInfo>& entries = listing->entries;
    std::vector<std::string> runs(2 * pool::concurrency());
    for (std::size_t wave = 0; wave < entries.size(); wave += runs.size() * kRun) {
        const std::size_t count = std::min(runs.size(), (entries.size() - wave + kRun - 1) / kRun);
        pool::for_each_index(count, [&](std::size_t k) {
            std::string& out = runs[k];
            out.clear();
            out.reserve(kRun * 128);
            const std::size_t first = wave + k * kRun;
            for (std::size_t i = first; i < std::min(entries.size(), first + kRun); ++i) put_entry(out, entries[i]);
        });
        for (std::size_t k = 0; k < count; ++k) std::fwrite(runs[k].data(), 1, runs[k].size(), stdout);
    }
    return 0;
}

}  // namespace korvan::bench
