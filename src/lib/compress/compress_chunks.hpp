// The chunks of large deflated files, shared by every task of one compression.
//
// A pool task runs until it has no file left to claim, so chunks handed to the
// pool as nested tasks were taken by other threads only once every file was
// claimed: a large file was deflated by its own thread alone, late, and the
// writer, which takes the files in order, waited for it. Instead a file's
// chunks are posted here, and every task takes posted chunks before it claims
// its next file: a large file is spread over the pool as soon as it is reached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "lib/codecs/encoder.hpp"
#include "lib/common/error.hpp"

namespace korvan {

// One chunk of a file: [start, end).
struct DeflateChunk {
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_last = false;
};

// Receives the deflated chunks in order; false when no more are wanted.
using ChunkSink = std::function<Result<bool>(const DeflateChunk&, codecs::ByteSpan)>;

class ChunkBoard {
public:
    struct Job;

    // At most `window` chunks of one file are deflated ahead of the one the
    // sink takes next, which bounds the output held in memory.
    explicit ChunkBoard(std::size_t window) : window_(window) {}

    // Deflates the chunks of `data` with the help of the tasks that call
    // help(), handing each output to `sink` in chunk order on this thread.
    // The first error (a chunk's or the sink's) ends it once the chunks
    // being deflated are done; chunks not started are then skipped. `data`
    // may be a file map: a chunk that meets a page the file no longer has
    // fails with kArchiveChanged.
    Result<void> deflate(codecs::ByteSpan data, std::span<const DeflateChunk> chunks, int level,
                         const ChunkSink& sink);
    // Deflates posted chunks until none can be claimed.
    void help();
    // For a task with no file left to claim: helps until no file is being
    // compressed, since a large one offers its chunks a window at a time.
    void help_to_the_end();

    // Held by a task while it compresses a file.
    class Working {
    public:
        explicit Working(ChunkBoard& board);
        ~Working();
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        ChunkBoard& board_;
    };

private:
    bool can_claim(const Job& job) const;
    Job* claimable() const;
    void run(std::unique_lock<std::mutex>& guard, Job& job);

    const std::size_t window_;
    std::mutex lock_;                  // guards every member below and every posted Job
    std::condition_variable changed_;  // a chunk was finished or taken, a job posted, a file finished
    std::vector<Job*> posted_;
    std::size_t working_ = 0;
};

}  // namespace korvan
