/*
 * Streams one ZIP entry's data out of the archive map, either copied as stored or passed through a
 * decoder, while keeping a running CRC-32 and byte count. `open` checks encryption, method and
 * sizes and builds the reader's State. Each `read` fills the caller's buffer through `read_stored`
 * or `read_decoded`. Once the input or the decoder's stream ends, `finish` compares the size and
 * CRC with the central record. `crc` and `crc_mismatch` report the outcome of the latest call.
 */
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/codecs/decoder.hpp"
#include "lib/common/names.hpp"
#include "lib/common/map_guard.hpp"
#include "lib/zip/zip_archive.hpp"
#include "lib/zip/zip_reader.hpp"

namespace korvan::zip {

// Kept behind a pointer, so moving an EntryReader leaves this state where it is.
struct EntryReader::State {
    Bytes input;  // the entry's stored bytes, inside the archive map
    std::size_t in_pos = 0;
    std::uint16_t method = kMethodStored;
    std::unique_ptr<codecs::Decoder> decoder;  // none for stored data
    std::uint64_t expected_size = 0;
    std::uint64_t produced = 0;
    std::uint32_t expected_crc = 0;
    std::uint32_t crc = 0;
    // Set when the stored bytes run out or the decoder reports its stream finished; the next read
    // then calls finish.
    bool stream_ended = false;
    // Once set, read only returns 0: after finish, or after the data overran its recorded size.
    bool done = false;
    bool crc_mismatch = false;
};

namespace {

// The methods of the ZIP format that are not decoded here, by the names
// users know them by.
const char* method_name(std::uint16_t method) {
    switch (method) {
        case 1: return "Shrink";
        case 2:
        case 3:
        case 4:
        case 5: return "Reduce";
        case 6: return "Implode";
        case 9: return "Deflate64";
        case 10: return "PKWARE DCL Implode";
        case 14: return "LZMA";
        case 18: return "IBM TERSE";
        case 19: return "IBM LZ77";
        case 95: return "xz";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        case 99: return "AES without its extra field";
        // An unknown code gives "", which unsupported_method replaces with "method N"; method 14
        // reads "LZMA (method 14)".
        default: return "";
    }
}

// Says which method the entry uses and which entry it is.
std::unexpected<Error> unsupported_method(Bytes archive, const CentralRecord& record) {
    const std::uint16_t method = record.method();
    std::string name;
    // If the map faults while the full name is read, the stored name is decoded instead, so the
    // error still names the entry.
    if (!guarded([&] { name = entry_name(archive, record); })) name = decode_filename(record.name);
    const std::string code = "method " + std::to_string(method);
    const std::string known = method_name(method);
    return fail("unsupported Zip archive: Compression method not supported: " +
                (known.empty() ? code : known + " (" + code + ")") + " in " + name);
}

Result<std::unique_ptr<codecs::Decoder>> make_decoder(std::uint16_t method) {
    switch (method) {
        case kMethodDeflate: return codecs::make_inflate_decoder();
        case kMethodBzip2: return codecs::make_bzip2_decoder();
        case kMethodZstd: return codecs::make_zstd_decoder();
        // Stored data gets no decoder; read takes that as the sign to copy bytes with read_stored.
        default: return std::unique_ptr<codecs::Decoder>();
    }
}

// The decoder's complaint about data that stops before its stream ends.
Error cut_short(std::uint16_t method) {
    switch (method) {
        case kMethodDeflate: return Error("unexpected end of deflate data").wrap("inflate 실패");
        case kMethodBzip2: return Error("unexpected end of bzip2 data").wrap("bzip2 해제 실패");
        default: return Error("incomplete frame");
    }
}

Result<void> finish(EntryReader::State& s) {
    s.done = true;
    // The size is checked before the CRC, so a wrong length never counts as a checksum mismatch.
    if (s.produced != s.expected_size) {
        if (s.method == kMethodDeflate) return fail(Error("size does not match the recorded size").wrap("inflate 실패"));
        return fail("invalid Zip archive: entry data does not match its recorded size");
    }
    if (s.crc != s.expected_crc) {
        // Only this failure sets the flag, so callers can tell a bad checksum from damaged data
        // and still take crc().
        s.crc_mismatch = true;
        return fail(std::string(kInvalidChecksum));
    }
    return {};
}

Result<std::size_t> read_stored(EntryReader::State& s, std::span<std::uint8_t> out) {
    // Bounded by both buffer and input: a 256 KiB buffer with 100 bytes left copies 100.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), s.input.size() - s.in_pos));
    const std::uint8_t* from = s.input.data() + s.in_pos;
    if (!guarded([&] { std::memcpy(out.data(), from, n); })) return archive_changed();
    s.in_pos += n;
    s.stream_ended = s.in_pos == s.input.size();
    return n;
}

Result<std::size_t> read_decoded(EntryReader::State& s, std::span<std::uint8_t> out) {
    Result<codecs::DecodeStep> step = codecs::DecodeStep{};
    const auto in = s.input.subspan(s.in_pos);
    codecs::Decoder& decoder = *s.decoder;
    if (!guarded([&] { step = decoder.step(in, out); })) return archive_changed();
    if (!step) return fail(std::move(step.error()));
    s.in_pos += step->consumed;
    s.stream_ended = step->finished;
    // No input taken, no output and no end means the data stops mid-stream; without this error
    // read would loop forever.
    if (step->consumed == 0 && step->produced == 0 && !step->finished) return fail(cut_short(s.method));
    return step->produced;
}

}  // namespace

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<EntryReader> EntryReader::open(Bytes archive, const CentralRecord& record) {
    if (record.encrypted()) return fail(std::string(kPasswordRequired));
    const std::uint16_t method = record.method();
    if (method != kMethodStored && method != kMethodDeflate && method != kMethodBzip2 && method != kMethodZstd) {
        return unsupported_method(archive, record);
    }
    auto data = entry_data(archive, record);
    if (!data) return fail(std::move(data.error()));
    // Stored bytes are copied verbatim, so both recorded sizes must agree.
    if (method == kMethodStored && record.compressed_size != record.uncompressed_size) {
        return fail("invalid Zip archive: stored entry sizes differ");
    }
    auto decoder = make_decoder(method);
    if (!decoder) return fail(std::move(decoder.error()));
    auto state = std::make_unique<State>();
    state->input = *data;
    state->method = method;
    state->decoder = std::move(*decoder);
    state->expected_size = record.uncompressed_size;
    state->expected_crc = record.crc32;
    // Empty stored data ends at once, so the first read goes straight to finish; a decoded stream
    // ends only when its decoder says so.
    state->stream_ended = method == kMethodStored && data->empty();
    return EntryReader(std::move(state));
}

Result<std::size_t> EntryReader::read(std::span<std::uint8_t> out) {
    State& s = *state_;
    // Cleared on each call, so the flag describes only the latest read.
    s.crc_mismatch = false;
    while (!s.done && !out.empty()) {
        if (s.stream_ended) {
            if (auto ok = finish(s); !ok) return fail(std::move(ok.error()));
            break;
        }
        auto n = s.decoder ? read_decoded(s, out) : read_stored(s, out);
        if (!n) return n;
        // A step can consume input without output; the loop keeps stepping until bytes appear or
        // the stream ends.
        if (*n == 0) continue;
        s.produced += *n;
        // Checked before the CRC is updated: expected 10 bytes and produced 12 is an error, with
        // done set.
        if (s.produced > s.expected_size) {
            s.done = true;
            if (s.method == kMethodDeflate) return fail(Error("data longer than the recorded size").wrap("inflate 실패"));
            return fail("invalid Zip archive: entry data is longer than its recorded size");
        }
        // Chains the previous CRC over just the n new bytes at the front of out.
        s.crc = static_cast<std::uint32_t>(libdeflate_crc32(s.crc, out.data(), *n));
        return *n;
    }
    // Reached when the reader is done or out is empty; later calls keep returning 0.
    return 0;
}

std::uint32_t EntryReader::crc() const { return state_->crc; }
bool EntryReader::crc_mismatch() const { return state_->crc_mismatch; }

}  // namespace korvan::zip
