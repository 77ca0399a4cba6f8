#include "lib/engine.hpp"

namespace korvan {

Result<ZipEditResult> apply_zip_edits(const fs::path&, const std::vector<ZipEditOp>&, const CompressOptions&,
                                      Progress&) {
    return fail("ZIP 편집은 아직 없습니다");
}

}  // namespace korvan
