/*
 * Decodes raw deflate in resumable pieces. A block header is parsed into two-level Huffman lookup
 * tables, and then decode_huffman, or copy_stored for stored blocks, writes output until the block
 * ends, the buffer nears full, or an error occurs. run_block joins the phases and reads a header
 * only when state.phase is Header, so a call that paused resumes mid-block when given the same
 * InflateState and BitReader. skip_block walks the same path but only counts the bytes it would
 * produce. Fixed-code tables are built once per process and shared, while dynamic tables are built
 * into the state's own arrays.
 */
#include "lib/codecs/inflate_core.hpp"

#include <algorithm>
#include <cstring>

namespace korvan::codecs::deflate {
namespace {

// A table entry: bits 0-7 the code bits to consume, 8-11 the extra bits (or a
// subtable's index bits), 12-14 the kind, 16-31 the value (a literal, a length
// or distance base, or a subtable's offset).
enum Kind : std::uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kSubtable = 3, kInvalid = 4 };

// code_bits stays zero here; build_table ORs the code length into the low byte afterwards.
constexpr std::uint32_t entry(Kind kind, std::uint32_t value, std::uint32_t extra = 0) {
    return value << 16 | kind << 12 | extra << 8;
}
constexpr unsigned code_bits(std::uint32_t e) { return e & 0xFF; }
constexpr unsigned extra_bits(std::uint32_t e) { return (e >> 8) & 0xF; }
constexpr Kind kind_of(std::uint32_t e) { return static_cast<Kind>((e >> 12) & 0x7); }
constexpr std::uint32_t value_of(std::uint32_t e) { return e >> 16; }

// Index i covers length symbol 257+i. For example, symbol 265 has base 11 and 1 extra bit, giving
// lengths 11–12. Symbol 285 is exactly 258.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Selects the root-table index bits of the literal/length table; more_literals uses it.
constexpr std::uint32_t kLitlenMask = (1u << kLitlenRoot) - 1;
// The order in which a dynamic header lists the 19 code-length code lengths.
constexpr std::uint8_t kPrecodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Symbols 286 and 287 occur only in the fixed code. They map to invalid entries, so decoding one
// fails as an invalid literal/length code.
std::uint32_t litlen_entry(unsigned sym) {
    if (sym < 256) return entry(kLiteral, sym);
    if (sym == 256) return entry(kEndOfBlock, 0);
    if (sym < 286) return entry(kLength, kLengthBase[sym - 257], kLengthExtra[sym - 257]);
    return entry(kInvalid, 0);
}
// Distance entries reuse kLength as their valid kind. Fixed-code symbols 30 and 31 become invalid
// and fail as invalid distance codes.
std::uint32_t dist_entry(unsigned sym) {
    return sym < 30 ? entry(kLength, kDistBase[sym], kDistExtra[sym]) : entry(kInvalid, 0);
}
std::uint32_t precode_entry(unsigned sym) { return entry(kLiteral, sym); }

// Huffman codes are defined most significant bit first, but the reader delivers bits least
// significant first, so table indices use the reversed code. For example, code 0b110 with len 3
// gives 0b011.
unsigned reversed(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// Builds a canonical Huffman decoding table. An over-subscribed set fails; an
// incomplete one passes, as zlib has it, only when allowed and it holds no
// code or one code of one bit.
template <class EntryOf>
bool build_table(const std::uint8_t* lens, unsigned n, unsigned root, std::uint32_t* table, std::size_t cap,
                 EntryOf entry_of, bool complete) {
    unsigned count[16] = {};
    // count[0] is cleared after counting so unused symbols stay out of the completeness check.
    for (unsigned i = 0; i < n; ++i) ++count[lens[i]];
    count[0] = 0;
    int left = 1;
    unsigned used = 0;
    for (unsigned len = 1; len < 16; ++len) {
        // left is the number of unassigned codes at this length: it doubles per length and drops
        // by that length's count. Lengths {1,1,2} give 2−2=0 at length 1, then −1 at length 2,
        // which is over-subscribed.
        left = (left << 1) - static_cast<int>(count[len]);
        if (left < 0) return false;
        used += count[len];
    }
    // The single accepted one-bit code leaves the root slots of the other bit pattern invalid, so
    // meeting that pattern is a decode error.
    if (left > 0 && (complete || used > 1 || (used == 1 && count[1] != 1))) return false;
    unsigned next[16];
    unsigned code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        // next[len] is the first canonical code of each length. With one code of length 1 and two
        // of length 2, next[1]=0 and next[2]=2, giving codes 0, 10 and 11.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    // Every caller in this file passes at most 288 symbols.
    std::uint16_t codes[320];
    // For each root prefix, this holds the widest extension any longer code under it needs, which
    // sets that subtable's size. It is sized for the litlen root, the largest root any caller
    // uses.
    std::uint8_t sub_bits[1u << kLitlenRoot] = {};
    const unsigned root_size = 1u << root;
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned len = lens[sym];
        if (len == 0) continue;
        codes[sym] = static_cast<std::uint16_t>(reversed(next[len]++, len));
        if (len > root) {
            auto& bits = sub_bits[codes[sym] & (root_size - 1)];
            bits = std::max<std::uint8_t>(bits, static_cast<std::uint8_t>(len - root));
        }
    }
    const std::uint32_t invalid = entry(kInvalid, 0);
    std::fill(table, table + root_size, invalid);
    std::uint32_t sub_offset[1u << kLitlenRoot] = {};
    std::size_t end = root_size;
    // Subtables are laid out after the root table in prefix order. Each root entry stores the
    // subtable's offset as its value and its index width in the extra field.
    for (unsigned prefix = 0; prefix < root_size; ++prefix) {
        if (sub_bits[prefix] == 0) continue;
        const std::size_t size = std::size_t{1} << sub_bits[prefix];
        // Subtables that would outgrow cap fail the build like a bad code set.
        if (end + size > cap) return false;
        sub_offset[prefix] = static_cast<std::uint32_t>(end);
        table[prefix] = entry(kSubtable, static_cast<std::uint32_t>(end), sub_bits[prefix]) | root;
        std::fill(table + end, table + end + size, invalid);
        end += size;
    }
    for (unsigned sym = 0; sym < n; ++sym) {
        const unsigned len = lens[sym];
        if (len == 0) continue;
        const unsigned rev = codes[sym];
        if (len <= root) {
            // Every root slot whose low len bits match the reversed code gets this symbol, because
            // the higher bits belong to later codes. A 7-bit code fills 2^(11−7) = 16 slots of the
            // litlen root.
            for (unsigned i = rev; i < root_size; i += 1u << len) table[i] = entry_of(sym) | len;
        } else {
            const unsigned prefix = rev & (root_size - 1);
            const unsigned sub_size = 1u << sub_bits[prefix];
            const unsigned sub_len = len - root;
            std::uint32_t* sub = table + sub_offset[prefix];
            // Indexed by the bits past the root; next_code has already consumed the root bits, so
            // the entry's length is only sub_len.
            for (unsigned i = rev >> root; i < sub_size; i += 1u << sub_len) sub[i] = entry_of(sym) | sub_len;
        }
    }
    return true;
}

// These are the format's fixed code lengths: 8, 9, 7 and 8 bits for literal/length ranges 0–143,
// 144–255, 256–279 and 280–287, and 5 bits for all 32 distances. Both sets are exactly complete.
struct FixedTables {
    std::uint32_t litlen[kLitlenCap];
    std::uint32_t dist[kDistCap];
    FixedTables() {
        std::uint8_t lens[288];
        std::fill(lens, lens + 144, 8);
        std::fill(lens + 144, lens + 256, 9);
        std::fill(lens + 256, lens + 280, 7);
        std::fill(lens + 280, lens + 288, 8);
        build_table(lens, 288, kLitlenRoot, litlen, kLitlenCap, litlen_entry, true);
        std::fill(lens, lens + 32, 5);
        build_table(lens, 32, kDistRoot, dist, kDistCap, dist_entry, true);
    }
};

const FixedTables& fixed_tables() {
    // A function-local static, so the tables are built on first use with thread-safe
    // initialization and then shared.
    static const FixedTables tables;
    return tables;
}

bool failed(InflateState& s, const char* why) {
    s.error = why;
    return false;
}

bool read_stored_header(InflateState& s, BitReader& in) {
    // Skips to the next byte boundary, e.g. from bit 13 it consumes 3 bits to reach 16. LEN and
    // NLEN must then be one's complements.
    in.consume(static_cast<unsigned>((8 - in.position() % 8) % 8));
    in.refill();
    const std::uint32_t len = in.take(16);
    const std::uint32_t nlen = in.take(16);
    if (in.past_end()) return failed(s, "unexpected end of deflate data");
    if ((len ^ nlen) != 0xFFFF) return failed(s, "invalid stored block lengths");
    s.stored_left = len;
    return true;
}

bool read_header(InflateState& s, BitReader& in) {
    in.refill();
    // The header is one BFINAL bit followed by a two-bit block type; type 3 is invalid.
    s.final_block = in.take(1) != 0;
    switch (in.take(2)) {
        case 0:
            if (!read_stored_header(s, in)) return false;
            s.phase = InflateState::Phase::Stored;
            break;
        case 1:
            s.litlen = fixed_tables().litlen;
            s.dist = fixed_tables().dist;
            s.phase = InflateState::Phase::Huffman;
            break;
        case 2:
            if (!read_dynamic_header(s, in)) return false;
            s.phase = InflateState::Phase::Huffman;
            break;
        default: return failed(s, "invalid block type");
    }
    // Catches header bits that came from the zeros read past the end of the input.
    if (in.past_end()) return failed(s, "unexpected end of deflate data");
    return true;
}

template <class Sym>
Stop copy_stored(InflateState& s, BitReader& in, Output<Sym>& out) {
    // Stored bytes are copied straight from the input at the reader's byte position. Each pass is
    // bounded by the block's remaining bytes, the output room and the input left. n == 0 with room
    // still free means the input ran out.
    const auto input = in.input();
    std::size_t at = static_cast<std::size_t>(in.position() / 8);
    while (s.stored_left > 0) {
        const std::size_t n = std::min<std::size_t>({s.stored_left, out.cap - out.pos, input.size() - at});
        if (n == 0) {
            if (out.cap == out.pos) break;
            s.error = "unexpected end of deflate data";
            return Stop::Error;
        }
        std::copy_n(input.data() + at, n, out.buf + out.pos);
        out.pos += n;
        at += n;
        s.stored_left -= static_cast<std::uint32_t>(n);
    }
    in = BitReader(input, std::uint64_t{at} * 8);
    // Returning Room while stored_left is non-zero keeps the Stored phase, so the next call
    // continues the copy.
    if (s.stored_left > 0) return Stop::Room;
    s.phase = InflateState::Phase::Header;
    return s.final_block ? Stop::StreamEnd : Stop::BlockEnd;
}

template <class Sym>
inline void copy_match(Sym* dst, std::size_t dist, std::size_t length) {
    // When the source is at least 16 bytes behind, every 16-byte memcpy reads only bytes already
    // written. It may write up to one step past length, which kSlack covers. Distance 1 repeats
    // one symbol. Other short distances copy one symbol at a time so the overlap repeats, e.g.
    // dist 3, length 7 turns "abc" into "abcabca".
    const Sym* src = dst - dist;
    constexpr std::size_t kStep = 16 / sizeof(Sym);
    if (dist >= kStep) {
        Sym* const end = dst + length;
        do {
            std::memcpy(dst, src, 16);
            dst += kStep;
            src += kStep;
        } while (dst < end);
    } else if (dist == 1) {
        std::fill_n(dst, length, *src);
    } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
}

// The next literal/length or distance code's table entry, the code consumed.
inline std::uint32_t next_code(BitReader& in, const std::uint32_t* table, unsigned root) {
    // A subtable entry makes next_code consume the root bits first, then look up extra_bits(e)
    // more bits in the subtable.
    std::uint32_t e = table[in.bits() & ((1u << root) - 1)];
    if (kind_of(e) == kSubtable) {
        in.consume(root);
        e = table[value_of(e) + (in.bits() & ((1u << extra_bits(e)) - 1))];
    }
    in.consume(code_bits(e));
    return e;
}

// After a literal, up to two more of the root table fit in the bits left:
// each is consumed and given to put().
template <class Put>
inline void more_literals(BitReader& in, const std::uint32_t* litlen, Put put) {
    // Only codes resolved in the root table (11 bits or fewer) are taken here. A literal that
    // needs a subtable shows kSubtable at the root, ends the loop, and is left for next_code.
    // After a 56-bit refill, three codes of at most 15, 11 and 11 bits always fit.
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t e = litlen[in.bits() & kLitlenMask];
        if (kind_of(e) != kLiteral) return;
        in.consume(code_bits(e));
        put(value_of(e));
    }
}

// A code that is neither a literal nor a length: the block's end, or an error.
inline Stop end_of_codes(InflateState& s, Kind kind) {
    // Reached with kInvalid as well as kEndOfBlock; anything other than end-of-block is the error.
    if (kind == kEndOfBlock) {
        s.phase = InflateState::Phase::Header;
        return s.final_block ? Stop::StreamEnd : Stop::BlockEnd;
    }
    s.error = "invalid literal/length code";
    return Stop::Error;
}

template <class Sym>
Stop decode_huffman(InflateState& s, BitReader& reader, Output<Sym>& out) {
    // A local copy: byte stores could alias the reader, which would then be
    // reloaded from memory after every literal.
    BitReader in = reader;
    const std::uint32_t* const litlen = s.litlen;
    const std::uint32_t* const dist_table = s.dist;
    Sym* const buf = out.buf;
    std::size_t pos = out.pos;
    const std::size_t history_start = out.history_start;
    // Each code may add a whole match plus copy overshoot, so decoding stops while pos exceeds cap
    // − 290. For example, a cap of 1000 allows new codes only up to pos 710.
    if (out.cap < kMaxMatch + kSlack) return Stop::Room;
    const std::size_t limit = out.cap - (kMaxMatch + kSlack);
    for (;;) {
        if (pos > limit) {
            out.pos = pos;
            reader = in;
            return Stop::Room;
        }
        // A cut stream reads as zeros here; the checks on return catch it
        // before more than a buffer of them is produced.
        in.refill();
        // One refill per code suffices: a length code, 5 extra bits, a distance code and 13 extra
        // bits take at most 15+5+15+13 = 48 of the 56 or more bits available.
        const std::uint32_t e = next_code(in, litlen, kLitlenRoot);
        const Kind kind = kind_of(e);
        if (kind == kLiteral) {
            buf[pos++] = static_cast<Sym>(value_of(e));
            more_literals(in, litlen, [&](std::uint32_t literal) { buf[pos++] = static_cast<Sym>(literal); });
            continue;
        }
        if (kind != kLength) {
            out.pos = pos;
            reader = in;
            return end_of_codes(s, kind);
        }
        const std::size_t length = value_of(e) + in.take(extra_bits(e));
        const std::uint32_t d = next_code(in, dist_table, kDistRoot);
        if (kind_of(d) != kLength) {
            out.pos = pos;
            reader = in;
            s.error = "invalid distance code";
            return Stop::Error;
        }
        const std::size_t dist = value_of(d) + in.take(extra_bits(d));
        // pos − history_start is how far back real output reaches. At pos 40000 with history_start
        // 0, distances up to 40000 pass.
        if (dist > pos - history_start) {
            out.pos = pos;
            reader = in;
            s.error = "invalid distance too far back";
            return Stop::Error;
        }
        copy_match(buf + pos, dist, length);
        pos += length;
    }
}

// decode_huffman without the output: only the count of bytes it would make.
Stop skip_huffman(InflateState& s, BitReader& reader, std::uint64_t& produced) {
    BitReader in = reader;
    const std::uint32_t* const litlen = s.litlen;
    const std::uint32_t* const dist_table = s.dist;
    std::uint64_t made = produced;
    for (;;) {
        // With no buffer to fill, this check is what stops a stream cut inside a block from
        // running on zero bits indefinitely.
        if (in.past_end()) {
            reader = in;
            s.error = "unexpected end of deflate data";
            return Stop::Error;
        }
        in.refill();
        const std::uint32_t e = next_code(in, litlen, kLitlenRoot);
        const Kind kind = kind_of(e);
        if (kind == kLiteral) {
            ++made;
            more_literals(in, litlen, [&](std::uint32_t) { ++made; });
            continue;
        }
        if (kind != kLength) {
            produced = made;
            reader = in;
            return end_of_codes(s, kind);
        }
        made += value_of(e) + in.take(extra_bits(e));
        const std::uint32_t d = next_code(in, dist_table, kDistRoot);
        if (kind_of(d) != kLength) {
            produced = made;
            reader = in;
            s.error = "invalid distance code";
            return Stop::Error;
        }
        // The distance's extra bits are skipped unread, since nothing is copied.
        in.consume(extra_bits(d));
    }
}

Stop skip_stored(InflateState& s, BitReader& in, std::uint64_t& produced) {
    const auto input = in.input();
    const std::uint64_t at = in.position() / 8;
    // The min keeps the subtraction from wrapping when the reader's byte position is already past
    // the input.
    if (s.stored_left > input.size() - std::min<std::uint64_t>(at, input.size())) {
        s.error = "unexpected end of deflate data";
        return Stop::Error;
    }
    produced += s.stored_left;
    in = BitReader(input, (at + s.stored_left) * 8);
    s.stored_left = 0;
    s.phase = InflateState::Phase::Header;
    // Stored data is skipped in one jump, with the reader rebuilt at the byte after the block.
    return s.final_block ? Stop::StreamEnd : Stop::BlockEnd;
}

}  // namespace

// Starts at the byte holding bit_pos, clamped to the input's end. It then discards the bits below
// bit_pos, e.g. bit_pos 19 starts at byte 2 and consumes 3 bits.
BitReader::BitReader(std::span<const std::uint8_t> in, std::uint64_t bit_pos)
    : begin_(in.data()),
      next_(in.data() + std::min<std::uint64_t>(bit_pos / 8, in.size())),
      end_(in.data() + in.size()) {
    refill();
    consume(static_cast<unsigned>(bit_pos % 8));
}

void BitReader::refill_slow() {
    // Near the end of the input, reads byte by byte. Each missing byte adds 8 zero bits and
    // increments overrun_, which position() adds back so over-reading shows as a position past the
    // input.
    while (count_ < 56) {
        std::uint64_t byte = 0;
        if (next_ < end_) {
            byte = *next_++;
        } else {
            ++overrun_;
        }
        bits_ |= byte << count_;
        count_ += 8;
    }
}

bool read_dynamic_header(InflateState& s, BitReader& in) {
    in.refill();
    // HLIT is a 5-bit field plus 257, so a field value of 30 gives 287, which is over the 286
    // limit and rejected.
    const unsigned hlit = in.take(5) + 257;
    const unsigned hdist = in.take(5) + 1;
    const unsigned hclen = in.take(4) + 4;
    if (hlit > 286 || hdist > 30) return failed(s, "too many length or distance symbols");
    std::uint8_t pre[19] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        // The first refill gives at least 56 bits, but the fixed fields and all 19 three-bit
        // lengths need 71. After 14 + 30 bits are consumed, refilling here covers the remaining
        // 27.
        if (i == 10) in.refill();
        pre[kPrecodeOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    // Code-length codes are at most 7 bits (3-bit fields), so a 7-bit root needs no subtables and
    // 128 entries are enough.
    std::uint32_t pre_table[128];
    if (!build_table(pre, 19, 7, pre_table, 128, precode_entry, true)) return failed(s, "invalid code lengths set");
    std::uint8_t lens[286 + 30];
    const unsigned total = hlit + hdist;
    unsigned n = 0;
    while (n < total) {
        in.refill();
        const std::uint32_t e = pre_table[in.bits() & 127];
        in.consume(code_bits(e));
        const unsigned sym = value_of(e);
        if (sym < 16) {
            lens[n++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        unsigned repeat;
        std::uint8_t value = 0;
        // Symbol 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros, and 18 writes
        // 11–138 zeros. A repeat may cross from the literal/length lengths into the distance
        // lengths, because both lie in one array.
        if (sym == 16) {
            if (n == 0) return failed(s, "invalid bit length repeat");
            value = lens[n - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (n + repeat > total) return failed(s, "invalid bit length repeat");
        std::fill_n(lens + n, repeat, value);
        n += repeat;
    }
    if (in.past_end()) return failed(s, "unexpected end of deflate data");
    // A block whose code has no end-of-block symbol could never finish, so it is rejected before
    // its tables are built.
    if (lens[256] == 0) return failed(s, "invalid code -- missing end-of-block");
    // Incomplete sets are allowed here under build_table's rule for them.
    if (!build_table(lens, hlit, kLitlenRoot, s.own_litlen, kLitlenCap, litlen_entry, false)) {
        return failed(s, "invalid literal/lengths set");
    }
    if (!build_table(lens + hlit, hdist, kDistRoot, s.own_dist, kDistCap, dist_entry, false)) {
        return failed(s, "invalid distances set");
    }
    s.litlen = s.own_litlen;
    s.dist = s.own_dist;
    return true;
}

namespace {

// The header when the reader is at one, then the block through `stored` or
// `huffman`; a stream cut short is an error.
template <class Stored, class Huffman>
Stop run_block(InflateState& state, BitReader& in, Stored stored, Huffman huffman) {
    if (state.phase == InflateState::Phase::Header && !read_header(state, in)) return Stop::Error;
    // The phase set by read_header, or kept from a paused call, picks the stored or Huffman path.
    const Stop stop = state.phase == InflateState::Phase::Stored ? stored() : huffman();
    // A successful stop still fails if it relied on zeros read past the end of the input.
    if (stop != Stop::Error && in.past_end()) {
        state.error = "unexpected end of deflate data";
        return Stop::Error;
    }
    return stop;
}

}  // namespace

template <class Sym>
Stop inflate_run(InflateState& state, BitReader& in, Output<Sym>& out) {
    return run_block(
        state, in, [&] { return copy_stored(state, in, out); }, [&] { return decode_huffman(state, in, out); });
}

Stop skip_block(InflateState& state, BitReader& in, std::uint64_t& produced) {
    return run_block(
        state, in, [&] { return skip_stored(state, in, produced); },
        [&] { return skip_huffman(state, in, produced); });
}

// Explicit instantiations for the two output types: bytes and 16-bit symbols.
template Stop inflate_run<std::uint8_t>(InflateState&, BitReader&, Output<std::uint8_t>&);
template Stop inflate_run<std::uint16_t>(InflateState&, BitReader&, Output<std::uint16_t>&);

}  // namespace korvan::codecs::deflate
