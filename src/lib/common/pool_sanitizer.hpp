// What ThreadSanitizer needs to check the code the pool runs, and nothing in
// other builds (every type here is empty there).
//
// oneTBB is not instrumented: it hands tasks, and the memory it recycles for
// them, from thread to thread through atomics inside the library that the
// sanitizer never sees, so TBB's inline code compiled into ours looks racy
// everywhere. A suppression cannot single that code out: every body the pool
// runs has TBB's frames below it, so suppressing them hides our races too.
// Instead the pool's threads run TBB's code unchecked and turn checking on
// around each body, and each loop states the order TBB guarantees: the
// caller's writes come before every body, every body before the caller goes on.
#pragma once

#include <oneapi/tbb/task_arena.h>

#if defined(__SANITIZE_THREAD__)
#include <oneapi/tbb/task_scheduler_observer.h>
#include <sanitizer/tsan_interface.h>

#include <memory>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace korvan::pool::sanitizer {

#if defined(__SANITIZE_THREAD__)

// The calling thread's memory accesses go unchecked while one lives.
struct Unchecked {
    Unchecked() { __tsan_ignore_thread_begin(); }
    ~Unchecked() { __tsan_ignore_thread_end(); }
    Unchecked(const Unchecked&) = delete;
    Unchecked& operator=(const Unchecked&) = delete;
};

// Keeps the arena's worker threads unchecked while they are in it; bodies
// turn checking back on (Checked).
class UncheckedWorkers : tbb::task_scheduler_observer {
public:
    explicit UncheckedWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    // Before this part is gone, so no thread leaving the arena at exit calls into it.
    ~UncheckedWorkers() { observe(false); }
    void on_scheduler_entry(bool worker) override {
        if (worker) __tsan_ignore_thread_begin();
    }
    void on_scheduler_exit(bool worker) override {
        if (worker) __tsan_ignore_thread_end();
    }
};

// The order of one loop. Its two addresses are on the heap and freed with it,
// so a later loop at the same place never inherits this one's order.
class Loop {
public:
    Loop() : marks_(std::make_unique<Marks>()) { __tsan_release(&marks_->start); }
    // After the last body: every body's writes are the caller's to read.
    void joined() const { __tsan_acquire(&marks_->done); }

private:
    friend class Checked;
    struct Marks {
        char start = 0;
        char done = 0;
    };
    std::unique_ptr<Marks> marks_;
};

// One body's run: checked, after the caller's writes and before the join.
// Entered from unchecked TBB code and left back to it.
class Checked {
public:
    explicit Checked(const Loop& loop) : marks_(loop.marks_.get()) {
        __tsan_acquire(&marks_->start);
        __tsan_ignore_thread_end();
    }
    ~Checked() {
        __tsan_ignore_thread_begin();
        __tsan_release(&marks_->done);
    }
    Checked(const Checked&) = delete;
    Checked& operator=(const Checked&) = delete;

private:
    Loop::Marks* marks_;
};

#else

struct Unchecked {
    Unchecked() {}
};

struct UncheckedWorkers {
    explicit UncheckedWorkers(tbb::task_arena&) {}
};

struct Loop {
    void joined() const {}
};

struct Checked {
    explicit Checked(const Loop&) {}
};

#endif

}  // namespace korvan::pool::sanitizer
