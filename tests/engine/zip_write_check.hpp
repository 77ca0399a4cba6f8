// Checks a written archive the way users' tools will read it: 7-Zip's test
// and extraction, Info-ZIP's unzip, Python's zipfile and our own reader, each
// where it knows the method and the encryption, with the extracted bytes
// compared with the expected contents.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace korvan::test {

struct ExpectedArchive {
    std::map<std::string, std::string> files;  // entry name -> contents
    std::set<std::string> folders;             // entry names without the trailing "/"
};

struct ArchiveCheck {
    std::optional<std::string> password;
    bool unzip_knows = true;   // Info-ZIP reads the method and the encryption
    bool python_knows = true;  // Python's zipfile does
};

// Adds GoogleTest failures for every reader that disagrees.
void expect_archive(const std::filesystem::path& archive, const ExpectedArchive& expected,
                    const ArchiveCheck& check = {});

// The contents of every unencrypted file entry as our reader decodes them.
std::map<std::string, std::string> read_with_our_reader(const std::filesystem::path& archive);

}  // namespace korvan::test
