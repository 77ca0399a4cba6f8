/*
 * Parses the streams section of a 7z header into a StreamsInfo. read_streams_info dispatches on
 * property ids. Pack info gives where the packed data starts and how long each pack stream is.
 * Unpack info gives the folders with their coders, bind pairs and per-out-stream sizes. Substreams
 * info splits each folder's output into per-file pieces with CRCs. Every step reads from the one
 * shared ByteReader in order and returns the first failure through SEVENZ_TRY and SEVENZ_CHECK;
 * when no SubStreamsInfo appears, each folder becomes a single substream at the final End.
 */
#include "lib/sevenz/sevenz_streams.hpp"

#include <string>

namespace korvan::sevenz {

namespace {

// 7-Zip itself never writes more than a handful of coders or streams per folder.
constexpr std::uint64_t kMaxCoders = 64;
constexpr std::uint64_t kMaxCoderStreams = 64;

// Consumes one byte and fails unless it is the id of `prop`; used where the grammar allows only
// one property at that point.
Result<void> expect(ByteReader& in, Prop prop) {
    SEVENZ_TRY(id, in.byte());
    if (id != static_cast<std::uint8_t>(prop)) {
        return fail("expected property " + std::to_string(static_cast<int>(prop)) + ", found " +
                    std::to_string(id));
    }
    return {};
}

// A defined-bit vector comes first; only items whose bit is set carry a stored 32-bit CRC, and the
// rest stay empty. For n = 3 with bits 1, 0, 1 the result is {crc, none, crc} after two u32 reads.
Result<std::vector<std::optional<std::uint32_t>>> read_digests(ByteReader& in, std::size_t n) {
    SEVENZ_TRY(defined, in.defined_bits(n));
    std::vector<std::optional<std::uint32_t>> crcs(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!defined[i]) continue;
        SEVENZ_TRY(crc, in.u32());
        crcs[i] = crc;
    }
    return crcs;
}

Result<void> read_pack_info(ByteReader& in, StreamsInfo& info, std::uint64_t pack_area) {
    // pack_pos comes first, then the stream count, with the unread byte count passed as its limit.
    SEVENZ_TRY(pos, in.number());
    SEVENZ_TRY(count, in.count(in.remaining(), "pack stream count"));
    info.pack_pos = pos;
    info.pack_sizes.assign(static_cast<std::size_t>(count), 0);
    for (;;) {
        SEVENZ_TRY(id, in.byte());
        if (id == static_cast<std::uint8_t>(Prop::End)) break;
        if (id == static_cast<std::uint8_t>(Prop::Size)) {
            for (auto& size : info.pack_sizes) {
                SEVENZ_TRY(value, in.number());
                size = value;
            }
        } else if (id == static_cast<std::uint8_t>(Prop::Crc)) {
            // Pack stream CRCs are read only to move past them; their values are dropped.
            SEVENZ_CHECK(read_digests(in, info.pack_sizes.size()));
        } else {
            return fail("unexpected property " + std::to_string(id) + " in pack info");
        }
    }
    // Overflow-safe: the sum is compared piecewise against what is left of the area.
    if (info.pack_pos > pack_area) return fail("pack streams start past the end of the file");
    // Example: pack_area 1000, pack_pos 100, sizes 600 and 400: 600 leaves 300, then 400 exceeds
    // it and the streams are rejected. Subtracting never wraps, where adding the sizes could.
    std::uint64_t left = pack_area - info.pack_pos;
    for (const auto size : info.pack_sizes) {
        if (size > left) return fail("pack streams run past the end of the file");
        left -= size;
    }
    return {};
}

Result<Coder> read_coder(ByteReader& in) {
    SEVENZ_TRY(flags, in.byte());
    // Flag byte as read here: the low four bits give the id length, 0x10 marks explicit stream
    // counts, 0x20 marks a property blob, and 0x80 is refused.
    if ((flags & 0x80) != 0) return fail("alternative coder methods are not supported");
    Coder coder;
    SEVENZ_TRY(id, in.take(flags & 0x0F));
    coder.id.assign(id.begin(), id.end());
    // Without 0x10 the coder keeps the default of one in stream and one out stream.
    if ((flags & 0x10) != 0) {
        SEVENZ_TRY(ins, in.count(kMaxCoderStreams, "coder in-stream count"));
        SEVENZ_TRY(outs, in.count(kMaxCoderStreams, "coder out-stream count"));
        coder.in_streams = ins;
        coder.out_streams = outs;
    }
    if ((flags & 0x20) != 0) {
        SEVENZ_TRY(size, in.number());
        SEVENZ_TRY(props, in.take(size));
        coder.properties.assign(props.begin(), props.end());
    }
    return coder;
}

Result<Folder> read_folder(ByteReader& in) {
    Folder folder;
    // At most kMaxCoders coders, each with at most kMaxCoderStreams streams each way, so the
    // totals below stay small.
    SEVENZ_TRY(coder_count, in.count(kMaxCoders, "coder count"));
    if (coder_count == 0) return fail("folder without coders");
    std::uint64_t total_in = 0;
    std::uint64_t total_out = 0;
    for (std::uint64_t i = 0; i < coder_count; ++i) {
        SEVENZ_TRY(coder, read_coder(in));
        total_in += coder.in_streams;
        total_out += coder.out_streams;
        folder.coders.push_back(std::move(coder));
    }
    if (total_out == 0) return fail("folder without output");
    // Every out stream but one feeds another coder's input through a bind pair, so a folder has
    // total_out - 1 pairs.
    const std::uint64_t bind_count = total_out - 1;
    if (bind_count > total_in) return fail("folder binds more streams than it has");
    std::vector<bool> out_bound(static_cast<std::size_t>(total_out));
    std::vector<bool> in_bound(static_cast<std::size_t>(total_in));
    for (std::uint64_t i = 0; i < bind_count; ++i) {
        SEVENZ_TRY(in_index, in.number());
        SEVENZ_TRY(out_index, in.number());
        // Each pair must name an in stream and an out stream that exist, and neither may be bound
        // twice; the bool vectors catch duplicates.
        if (in_index >= total_in || out_index >= total_out || in_bound[in_index] || out_bound[out_index]) {
            return fail("folder bind pair out of range");
        }
        in_bound[in_index] = true;
        out_bound[out_index] = true;
    }
    // Unbound inputs are fed from pack streams. Example: two coders of one in and one out each
    // give total_in 2, total_out 2, one bind pair and one pack stream.
    folder.pack_stream_count = static_cast<std::size_t>(total_in - bind_count);
    if (folder.pack_stream_count == 0) return fail("folder without packed input");
    if (folder.pack_stream_count > 1) {
        // The explicit pack stream indices are range-checked and then dropped.
        for (std::size_t i = 0; i < folder.pack_stream_count; ++i) {
            SEVENZ_TRY(index, in.number());
            if (index >= total_in) return fail("folder packed stream out of range");
        }
    }
    // Because bind_count distinct outputs are marked, exactly one stays unmarked; it becomes
    // main_out, whose size is the folder's unpack size. With the pair (in 0, out 1), out 0 is
    // main.
    for (std::size_t i = 0; i < out_bound.size(); ++i) {
        if (!out_bound[i]) folder.main_out = i;
    }
    // Sized here so read_unpack_info can fill one size per out stream.
    folder.unpack_sizes.resize(static_cast<std::size_t>(total_out));
    return folder;
}

Result<void> read_unpack_info(ByteReader& in, StreamsInfo& info) {
    SEVENZ_CHECK(expect(in, Prop::Folder));
    // The unread byte count is the limit for the folder count; the following byte must be zero,
    // since only inline folder data is parsed.
    SEVENZ_TRY(count, in.count(in.remaining(), "folder count"));
    SEVENZ_TRY(external, in.byte());
    if (external != 0) return fail("external folder data is not supported");
    for (std::uint64_t i = 0; i < count; ++i) {
        SEVENZ_TRY(folder, read_folder(in));
        info.folders.push_back(std::move(folder));
    }
    SEVENZ_CHECK(expect(in, Prop::CodersUnpackSize));
    // Sizes follow in folder order, each folder's out streams in turn, with no separator.
    for (auto& folder : info.folders) {
        for (auto& size : folder.unpack_sizes) {
            SEVENZ_TRY(value, in.number());
            size = value;
        }
    }
    for (;;) {
        SEVENZ_TRY(id, in.byte());
        if (id == static_cast<std::uint8_t>(Prop::End)) return {};
        if (id != static_cast<std::uint8_t>(Prop::Crc)) {
            return fail("unexpected property " + std::to_string(id) + " in unpack info");
        }
        // One optional CRC per folder; a repeated Crc property overwrites the earlier values.
        SEVENZ_TRY(crcs, read_digests(in, info.folders.size()));
        for (std::size_t i = 0; i < crcs.size(); ++i) info.folders[i].crc32 = crcs[i];
    }
}

// Substream sizes of one folder: the stored sizes, then the remainder of the folder.
Result<void> read_folder_sizes(ByteReader& in, const Folder& folder, std::uint32_t index, std::uint64_t count,
                               bool have_sizes, std::vector<Substream>& out) {
    // A folder may declare zero substreams, which adds none.
    if (count == 0) return {};
    if (count > 1 && !have_sizes) return fail("substream sizes are missing");
    // Stored sizes are given for all but the last substream, and the last takes what remains.
    // Example: unpack size 100, count 3, stored 30 and 50 give substreams 30, 50 and 20.
    std::uint64_t left = folder.unpack_size();
    for (std::uint64_t i = 1; i < count; ++i) {
        SEVENZ_TRY(size, in.number());
        if (size > left) return fail("substream sizes exceed their folder");
        left -= size;
        out.push_back({size, std::nullopt, index});
    }
    out.push_back({left, std::nullopt, index});
    return {};
}

Result<void> read_substreams_info(ByteReader& in, StreamsInfo& info) {
    // Without NumUnpackStream every folder holds one substream.
    std::vector<std::uint64_t> counts(info.folders.size(), 1);
    SEVENZ_TRY(id, in.byte());
    if (id == static_cast<std::uint8_t>(Prop::NumUnpackStream)) {
        // Each substream past the first of a folder needs a stored size of at least one byte.
        for (auto& count : counts) {
            SEVENZ_TRY(value, in.count(in.remaining() + 1, "substream count"));
            count = value;
        }
        SEVENZ_TRY(next, in.byte());
        id = next;
    }
    // The Size property may be absent only when every count is at most 1; read_folder_sizes fails
    // otherwise.
    const bool have_sizes = id == static_cast<std::uint8_t>(Prop::Size);
    info.substreams.clear();
    for (std::size_t f = 0; f < info.folders.size(); ++f) {
        SEVENZ_CHECK(read_folder_sizes(in, info.folders[f], static_cast<std::uint32_t>(f), counts[f], have_sizes,
                                       info.substreams));
    }
    // After the sizes the next property id is read; otherwise id already holds it.
    if (have_sizes) {
        SEVENZ_TRY(next, in.byte());
        id = next;
    }
    // A folder holding one substream with a known CRC lends it that CRC; the rest are stored here.
    std::size_t unknown = 0;
    std::size_t k = 0;
    for (std::size_t f = 0; f < info.folders.size(); ++f) {
        // counts[f] == 1 means the folder's only substream sits at index k, pushed there by
        // read_folder_sizes.
        if (counts[f] == 1 && info.folders[f].crc32) {
            info.substreams[k].crc32 = info.folders[f].crc32;
        } else {
            unknown += static_cast<std::size_t>(counts[f]);
        }
        k += static_cast<std::size_t>(counts[f]);
    }
    while (id != static_cast<std::uint8_t>(Prop::End)) {
        if (id != static_cast<std::uint8_t>(Prop::Crc)) {
            return fail("unexpected property " + std::to_string(id) + " in substreams info");
        }
        // The stored list covers only the unknown substreams, so the same folder walk is repeated
        // to hand them out in order, skipping folders whose CRC was lent.
        SEVENZ_TRY(crcs, read_digests(in, unknown));
        std::size_t next_crc = 0;
        k = 0;
        for (std::size_t f = 0; f < info.folders.size(); ++f) {
            const bool known = counts[f] == 1 && info.folders[f].crc32;
            for (std::uint64_t s = 0; s < counts[f]; ++s, ++k) {
                if (!known) info.substreams[k].crc32 = crcs[next_crc++];
            }
        }
        SEVENZ_TRY(next, in.byte());
        id = next;
    }
    return {};
}

// Without a SubStreamsInfo every folder is one substream.
void default_substreams(StreamsInfo& info) {
    info.substreams.clear();
    for (std::size_t f = 0; f < info.folders.size(); ++f) {
        const Folder& folder = info.folders[f];
        info.substreams.push_back({folder.unpack_size(), folder.crc32, static_cast<std::uint32_t>(f)});
    }
}

}  // namespace

// Properties may come in any order and may repeat; each read overwrites or extends info. Any other
// id, including values outside Prop, fails.
Result<StreamsInfo> read_streams_info(ByteReader& in, std::uint64_t pack_area) {
    StreamsInfo info;
    bool have_substreams = false;
    for (;;) {
        SEVENZ_TRY(id, in.byte());
        switch (static_cast<Prop>(id)) {
            case Prop::End:
                // Substreams are built from the folders only here at End, after UnpackInfo has
                // filled them.
                if (!have_substreams) default_substreams(info);
                return info;
            case Prop::PackInfo: SEVENZ_CHECK(read_pack_info(in, info, pack_area)); break;
            case Prop::UnpackInfo: SEVENZ_CHECK(read_unpack_info(in, info)); break;
            case Prop::SubStreamsInfo:
                SEVENZ_CHECK(read_substreams_info(in, info));
                have_substreams = true;
                break;
            default: return fail("unexpected property " + std::to_string(id) + " in streams info");
        }
    }
}

}  // namespace korvan::sevenz
