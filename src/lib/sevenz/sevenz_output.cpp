#include "lib/sevenz/sevenz_output.hpp"

#include <string>

namespace korvan::sevenz {

namespace fs = std::filesystem;

namespace {

Result<std::vector<std::string>> components(std::string_view name) {
    auto parts = contained_components(name);
    if (!parts) return fail("경로 탈출 시도 감지: " + std::string(name));
    return std::move(*parts);
}

}  // namespace

Result<void> make_folder(const Destination& dest, std::string_view name) {
    auto parts = components(name);
    if (!parts) return fail(std::move(parts.error()));
    auto entered = dest.enter_folders(*parts, true);
    if (!entered) return fail(std::move(entered.error()));
    return {};
}

Result<OutputFile> create_file(const Destination& dest, std::string_view name) {
    auto parts = components(name);
    if (!parts) return fail(std::move(parts.error()));
    return dest.create_file(*parts, 0666);
}

Result<void> BufferedWriter::commit(std::size_t n) {
    used_ += n;
    if (used_ == buffer_.size()) return flush();
    return {};
}

Result<void> BufferedWriter::flush() {
    auto written = file_.write_all(std::span(buffer_).first(used_));
    used_ = 0;
    return written;
}

std::size_t count_regular_files(const fs::path& dir) {
    std::size_t count = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (it->symlink_status(status_ec).type() == fs::file_type::regular) ++count;
    }
    return count;
}

}  // namespace korvan::sevenz
