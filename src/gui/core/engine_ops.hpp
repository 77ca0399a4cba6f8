// The engine operations the jobs call, as one replaceable table. The defaults
// are the real engine; tests put fakes with the same signatures in their place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/engine.hpp"

namespace korvan {

struct EngineOps {
    std::function<Result<ArchiveListing>(const fs::path&)> list = list_entries;
    std::function<Result<ArchiveFormat>(const fs::path&, const fs::path&, Progress&)> extract = extract_archive;
    std::function<Result<CompressResult>(const std::vector<std::string>&, const fs::path&, const CompressOptions&,
                                         Progress&)>
        compress = compress_files_parallel;
    std::function<Result<ArchiveTestResult>(const fs::path&, Progress&)> test = test_zip_archive;
    std::function<Result<ZipEditResult>(const fs::path&, const std::vector<ZipEditOp>&, const CompressOptions&,
                                        Progress&)>
        edit = apply_zip_edits;
};

}  // namespace korvan
