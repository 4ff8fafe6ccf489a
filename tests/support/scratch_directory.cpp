/*
 * Claims a randomly named directory under the system's temporary path, hands out paths below it
 * and deletes the tree on destruction. Write reports a failure by throwing, so a path it returns
 * belongs to a file that was written.
 */
#include "support/scratch_directory.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace taverlin::test {

ScratchDirectory::ScratchDirectory() {
    std::random_device seed;
    std::mt19937 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory is false when the name is taken: another run owns it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("taverlin-test-" + std::to_string(random()));
        // Only a taken name leads to another attempt; other errors leave the constructor as a
        // filesystem_error.
        if (std::filesystem::create_directory(candidate)) {
            root_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no scratch directory could be created");
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path ScratchDirectory::PathOf(const std::u16string& name) const {
    return root_ / std::filesystem::path(name);
}

std::u16string ScratchDirectory::WidePathOf(const std::u16string& name) const {
    return PathOf(name).u16string();
}

std::u16string ScratchDirectory::Write(const std::u16string& name,
                                           const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check comes after it; a failed open or write shows there
    // as well.
    out.close();
    if (!out) throw std::runtime_error("a scratch file could not be written");
    return WidePathOf(name);
}

}  // namespace taverlin::test
