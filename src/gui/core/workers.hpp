// Job workers: the bodies of the detached threads that launchers start.
//
// Each worker owns its inputs, calls one engine operation through `EngineOps`
// and stores exactly one result in its slot; it never touches KorvanApp and
// never lets an exception escape (that would end the process).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app.hpp"

namespace korvan {

// Where an archive is extracted by default: beside it, in a folder named after
// its file name without the last extension ("a.tar.gz" goes to "a.tar"), or
// when something is at that name the first free one of "a.tar 2", "a.tar 3"...
fs::path default_extract_dest(const fs::path& archive);

void run_list_job(const EngineOps& ops, fs::path archive, ResultSlot<OpenResult> slot);
// With `totals`, the archive is listed first and its totals stored there (a
// failed listing stores none: the extraction reports the failure).
void run_extract_job(const EngineOps& ops, fs::path archive, fs::path dest, ResultSlot<double> slot,
                     ProgressCounter progress, std::optional<ResultSlot<ExtractTotals>> totals = std::nullopt);
void run_batch_extract_job(const EngineOps& ops, std::vector<fs::path> archives, ResultSlot<double> slot,
                           ProgressCounter progress);
// Replaces no existing file (the archive, its parts) that `may_replace`, the
// files the form showed, does not name; a split archive is written whole
// under a temporary name of its own.
void run_compress_job(const EngineOps& ops, std::vector<std::string> inputs, fs::path output,
                      CompressOptions options, std::vector<fs::path> may_replace, ResultSlot<CompressResult> slot,
                      ProgressCounter progress);
void run_test_job(const EngineOps& ops, fs::path archive, ResultSlot<ArchiveTestResult> slot,
                  ProgressCounter progress);
// A copy of the function keys: its information text, or its error text.
void run_file_job(const std::function<Result<std::string>()>& work, ResultSlot<std::string> slot);
// Refuses the edits when the archive is no longer the file that was listed.
void run_edit_job(const EngineOps& ops, ListedArchive archive, std::vector<ZipEditOp> edits, CompressOptions options,
                  ResultSlot<ZipEditResult> slot, ProgressCounter progress);

}  // namespace korvan
