#include "lib/compress/compress_chunks.hpp"

#include <algorithm>
#include <optional>

#include "lib/common/map_guard.hpp"

namespace korvan {

// One file being deflated. Chunks [taken, next) are claimed; the outputs of
// finished ones wait in `outputs` until the owner hands them to its sink.
struct ChunkBoard::Job {
    codecs::ByteSpan data;
    std::span<const DeflateChunk> chunks;
    int level = 6;
    std::size_t next = 0;     // first chunk not claimed
    std::size_t taken = 0;    // chunks handed to the sink
    std::size_t running = 0;  // claimed and not finished: `data` is in use
    bool ended = false;       // an error, or the sink wants no more
    bool lost = false;        // a chunk was left by an exception
    std::optional<Error> error;
    std::vector<std::optional<std::vector<std::uint8_t>>> outputs;
};

bool ChunkBoard::can_claim(const Job& job) const {
    return !job.ended && job.next < job.chunks.size() && job.next < job.taken + window_;
}

ChunkBoard::Job* ChunkBoard::claimable() const {
    const auto open = std::find_if(posted_.begin(), posted_.end(), [&](const Job* job) { return can_claim(*job); });
    return open == posted_.end() ? nullptr : *open;
}

// Deflates the job's next chunk with the lock released.
void ChunkBoard::run(std::unique_lock<std::mutex>& guard, Job& job) {
    const std::size_t i = job.next++;
    ++job.running;
    const DeflateChunk& c = job.chunks[i];
    guard.unlock();
    struct Finish {  // an exception still releases the job's data and ends it
        std::unique_lock<std::mutex>& guard;
        Job& job;
        std::condition_variable& changed;
        bool done = false;
        ~Finish() {
            if (!guard.owns_lock()) guard.lock();
            if (!done) job.lost = job.ended = true;
            --job.running;
            changed.notify_all();
        }
    } finish{guard, job, changed_};
    // The source may shrink under its map while the chunk is read.
    Result<std::vector<std::uint8_t>> out;
    if (!guarded([&] { out = codecs::deflate_chunk(job.data.subspan(c.start, c.end - c.start), job.level, c.is_last); })) {
        out = archive_changed();
    }
    guard.lock();
    finish.done = true;
    if (out) {
        job.outputs[i] = std::move(*out);
    } else if (!job.ended) {
        job.error = std::move(out.error());
        job.ended = true;
    }
}

Result<void> ChunkBoard::deflate(codecs::ByteSpan data, std::span<const DeflateChunk> chunks, int level,
                                 const ChunkSink& sink) {
    Job job;
    job.data = data;
    job.chunks = chunks;
    job.level = level;
    job.outputs.resize(chunks.size());
    std::unique_lock guard(lock_);
    posted_.push_back(&job);
    changed_.notify_all();
    while (!job.ended && job.taken < chunks.size()) {
        if (auto& ready = job.outputs[job.taken]) {
            const std::vector<std::uint8_t> out = std::move(*ready);
            ready.reset();
            guard.unlock();
            auto more = sink(chunks[job.taken], out);
            guard.lock();
            ++job.taken;
            changed_.notify_all();  // room in the window
            if (!more) job.error = std::move(more.error());
            if (!more || !*more) job.ended = true;
        } else if (can_claim(job)) {
            run(guard, job);
        } else {
            changed_.wait(guard);
        }
    }
    job.ended = true;
    std::erase(posted_, &job);
    changed_.wait(guard, [&] { return job.running == 0; });
    if (job.error) return fail(std::move(*job.error));
    if (job.lost) return fail("deflate 압축 실패");
    return {};
}

void ChunkBoard::help() {
    std::unique_lock guard(lock_);
    while (Job* job = claimable()) run(guard, *job);
}

void ChunkBoard::help_to_the_end() {
    std::unique_lock guard(lock_);
    for (;;) {
        while (Job* job = claimable()) run(guard, *job);
        if (working_ == 0) return;
        changed_.wait(guard);
    }
}

ChunkBoard::Working::Working(ChunkBoard& board) : board_(board) {
    std::lock_guard guard(board_.lock_);
    ++board_.working_;
}

ChunkBoard::Working::~Working() {
    std::lock_guard guard(board_.lock_);
    if (--board_.working_ == 0) board_.changed_.notify_all();
}

}  // namespace korvan
