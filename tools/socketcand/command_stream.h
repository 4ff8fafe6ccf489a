// Cuts the bytes of a client's connection into commands. A command is what
// stands between '<' and '>'; white space between commands is ignored.
//   "< hi >< echo >"       -> command " hi ", command " echo "
//   "< ec" then "ho >"     -> command " echo " once the '>' has come
//   "xyz< echo >"          -> garbage, command " echo "
//   "< open <echo>"        -> garbage (a '<' before the '>'), command "echo"
//   '<' and 300 bytes      -> overlong; nothing more is read after it
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace taverlin::socketcand {

struct StreamItem {
    enum class Kind { kCommand, kGarbage, kOverlong };
    Kind kind = Kind::kCommand;
    std::string text;  // kCommand: the text between the brackets
};

class CommandStream {
public:
    explicit CommandStream(size_t longest) : longest_(longest) {}

    // Appends what `bytes` complete to `items`. After an overlong command
    // the stream stays closed and yields nothing.
    void Feed(const char* bytes, size_t count, std::vector<StreamItem>& items);

    bool closed() const { return closed_; }

private:
    size_t longest_;
    bool inside_ = false;
    bool in_garbage_ = false;
    bool closed_ = false;
    std::string pending_;
};

}  // namespace taverlin::socketcand
