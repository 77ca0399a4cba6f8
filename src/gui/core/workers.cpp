#include "gui/core/workers.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "gui/core/output_names.hpp"
#include "gui/core/split_parts.hpp"
#include "lib/common/utf8.hpp"

namespace korvan {
namespace {

// A diagnostic line on standard error; a failure to write it is ignored.
void log_line(std::string_view label, std::string_view kind, const std::string& message) noexcept {
    try {
        const std::string line = "[korvan] " + std::string(label) + " " + std::string(kind) + ": " + message + "\n";
        std::fputs(line.c_str(), stderr);
    } catch (...) {
    }
}

std::string internal_error_text(std::string_view label, const char* what) {
    if (what != nullptr && *what != '\0') return std::string("Internal error: ") + what;
    return "Internal error during " + std::string(label);
}

// The message of an exception escaping a job, logged as its panic line.
std::string panic_message(std::string_view label, std::exception_ptr caught) {
    std::string message;
    try {
        std::rethrow_exception(std::move(caught));
    } catch (const std::exception& e) {
        message = internal_error_text(label, e.what());
    } catch (...) {
        message = internal_error_text(label, nullptr);
    }
    log_line(label, "PANIC", message);
    return message;
}

template <class T>
void store(const ResultSlot<T>& slot, SlotResult<T> result) noexcept {
    try {
        slot.put(std::move(result));
    } catch (...) {
        // Only a broken mutex gets here; there is no one left to tell.
    }
}

// Runs the work of a guarded job: its value, its error's outermost message or
// the text of an escaping exception goes into the slot, never past the thread.
template <class T, class Work>
void run_guarded(std::string_view label, const ResultSlot<T>& slot, Work&& work) noexcept {
    SlotResult<T> result = std::unexpected(std::string());
    try {
        Result<T> outcome = work();
        if (outcome) {
            result = std::move(*outcome);
        } else {
            log_line(label, "ERROR", outcome.error().message());
            result = std::unexpected(outcome.error().message());
        }
    } catch (...) {
        result = std::unexpected(panic_message(label, std::current_exception()));
    }
    store(slot, std::move(result));
}

double seconds_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0.0;
    return std::chrono::duration<double>(elapsed).count();
}

ExtractTotals totals_of(const ArchiveListing& listing) {
    ExtractTotals totals{listing.format};
    for (const auto& entry : listing.entries) {
        if (!entry.is_dir) ++totals.files;
        totals.bytes += entry.size.value_or(0);
    }
    return totals;
}

}  // namespace

fs::path default_extract_dest(const fs::path& archive) {
    const fs::path parent = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
    const std::string name = archive.filename().native();
    const auto dot = name.rfind('.');
    const fs::path base = parent / (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    // Never into what is already there: a taken name is followed by " 2", " 3" and so on.
    return free_folder_path(base);
}

void run_list_job(const EngineOps& ops, fs::path archive, ResultSlot<OpenResult> slot) {
    // Guarded like the other jobs, so an unexpected failure still ends Loading.
    SlotResult<OpenResult> result = std::unexpected(std::string());
    try {
        // Taken first: a file swapped in while it is listed then fails the reads, never gives wrong entries.
        auto identity = archive_identity(archive);
        auto listing = ops.list(archive);
        if (listing) {
            result = OpenResult{listing->format, std::move(listing->entries), std::move(archive),
                                std::move(listing->names), identity ? std::optional(*identity) : std::nullopt};
        } else {
            result = std::unexpected("Failed to open archive: " + listing.error().message());
        }
    } catch (...) {
        result = std::unexpected("Failed to open archive: " + panic_message("Open", std::current_exception()));
    }
    store(slot, std::move(result));
}

void run_extract_job(const EngineOps& ops, fs::path archive, fs::path dest, ResultSlot<double> slot,
                     ProgressCounter progress, std::optional<ResultSlot<ExtractTotals>> totals) {
    run_guarded("Extract", slot, [&]() -> Result<double> {
        const auto start = Clock::now();
        if (totals) {
            if (auto listing = ops.list(archive)) store(*totals, SlotResult<ExtractTotals>(totals_of(*listing)));
        }
        auto done = ops.extract(archive, dest, progress.counter());
        if (!done) return std::unexpected(std::move(done.error()));
        return seconds_since(start);
    });
}

void run_batch_extract_job(const EngineOps& ops, std::vector<fs::path> archives, ResultSlot<double> slot,
                           ProgressCounter progress) {
    run_guarded("BatchExtract", slot, [&]() -> Result<double> {
        const auto start = Clock::now();
        std::string failures;
        std::size_t handled = 0;
        for (const auto& archive : archives) {
            Progress own_count{0};  // per-entry counts of one archive stay out of the shared counter
            auto done = ops.extract(archive, default_extract_dest(archive), own_count);
            if (!done) {
                if (!failures.empty()) failures += '\n';
                failures += lossy_utf8(archive.native()) + ": " + done.error().message();
            }
            progress.store(++handled);
        }
        if (!failures.empty()) return fail("Failed:\n" + failures);
        return seconds_since(start);
    });
}

void run_compress_job(const EngineOps& ops, std::vector<std::string> inputs, fs::path output,
                      CompressOptions options, std::vector<fs::path> may_replace, ResultSlot<CompressResult> slot,
                      ProgressCounter progress) {
    run_guarded("Compress", slot, [&]() -> Result<CompressResult> {
        const auto compress = [&](const fs::path& whole) {
            return ops.compress(inputs, whole, options, progress.counter());
        };
        auto result = [&]() -> Result<CompressResult> {
            const bool split = options.split_size.has_value();
            if (auto shown = only_announced(files_in_the_way(output, split), may_replace); !shown) {
                return std::unexpected(std::move(shown.error()));
            }
            if (!split) return compress(output);
            return compress_in_parts(compress, output, *options.split_size, may_replace);
        }();
        wipe_secret(options.password);  // this copy is done with
        return result;
    });
}

void run_test_job(const EngineOps& ops, fs::path archive, ResultSlot<ArchiveTestResult> slot,
                  ProgressCounter progress) {
    run_guarded("Test", slot, [&] { return ops.test(archive, progress.counter()); });
}

void run_file_job(const std::function<Result<std::string>()>& work, ResultSlot<std::string> slot) {
    run_guarded("Copy", slot, work);
}

void run_edit_job(const EngineOps& ops, ListedArchive archive, std::vector<ZipEditOp> edits, CompressOptions options,
                  ResultSlot<ZipEditResult> slot, ProgressCounter progress) {
    run_guarded("Edit", slot, [&]() -> Result<ZipEditResult> {
        // The edits name entries by their index in the listing.
        if (auto same = check_identity(archive.path, archive.identity); !same) return fail(std::move(same.error()));
        return ops.edit(archive.path, edits, options, progress.counter());
    });
}

}  // namespace korvan
