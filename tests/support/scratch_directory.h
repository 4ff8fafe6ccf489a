// A fresh, empty directory for the files of one test, removed with its
// content when the object goes. Paths come out as UTF-16, the form the
// library's loaders take, on every platform.
#pragma once

#include <filesystem>
#include <string>

namespace taverlin::test {

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // The path of `name` inside the directory (the file need not exist).
    std::filesystem::path PathOf(const std::u16string& name) const;
    std::u16string WidePathOf(const std::u16string& name) const;

    // Creates or replaces `name` with exactly these bytes; its wide path.
    std::u16string Write(const std::u16string& name, const std::string& bytes) const;

private:
    std::filesystem::path root_;
};

}  // namespace taverlin::test
