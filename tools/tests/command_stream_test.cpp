// The bytes of a connection cut into commands, whatever their pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "socketcand/command_stream.h"

namespace taverlin::socketcand {
namespace {

// One row feeds its pieces to a fresh stream and compares the items found, in order, with a short
// notation.
struct StreamRow {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique among the rows.
    const char* name;
    std::vector<std::string> pieces;  // fed one after the other
    std::string items;                // C(text) per command, G per garbage, O for overlong
};

// GoogleTest prints a parameter through this function; without it a failure would show the
// struct's raw bytes.
void PrintTo(const StreamRow& row, std::ostream* out) { *out << row.name; }

std::string Items(const std::vector<StreamItem>& items) {
    std::string text;
    for (const StreamItem& item : items) {
        if (item.kind == StreamItem::Kind::kCommand) text += "C(" + item.text + ")";
        if (item.kind == StreamItem::Kind::kGarbage) text += "G";
        if (item.kind == StreamItem::Kind::kOverlong) text += "O";
    }
    return text;
}

class Streams : public testing::TestWithParam<StreamRow> {};

TEST_P(Streams, Items) {
    // The limit of 16 counts the text between the brackets: 0123456789abcdef passes, and one more
    // character makes it overlong. The items of all pieces gather in one vector, so a command
    // split over several pieces still counts once.
    CommandStream stream(16);
    std::vector<StreamItem> items;
    for (const std::string& piece : GetParam().pieces) stream.Feed(piece.data(), piece.size(), items);
    EXPECT_EQ(Items(items), GetParam().items);
}

// Garbage counts once per run even across pieces: "xyz" and then "abc< a >" give a single G. A
// second opening bracket turns the unfinished command before it into garbage and starts a new one.
// After an overlong command nothing more is reported, not even the well-formed "< a >" that
// follows. A command without its closing bracket gives no item.
INSTANTIATE_TEST_SUITE_P(
    Rows, Streams,
    testing::Values(StreamRow{"two_commands", {"< hi >< echo >"}, "C( hi )C( echo )"},
                    StreamRow{"spaces_and_line_ends_between", {" \r\n< a >\n\t< b >\r\n"}, "C( a )C( b )"},
                    StreamRow{"split_anywhere", {"<", " ec", "ho", " ", ">"}, "C( echo )"},
                    StreamRow{"garbage_once_per_run", {"xyz", "abc< a >"}, "GC( a )"},
                    StreamRow{"garbage_between", {"< a >junk< b >more"}, "C( a )GC( b )G"},
                    StreamRow{"open_bracket_inside", {"< open <echo>"}, "GC(echo)"},
                    StreamRow{"stray_close", {"> < a >"}, "GC( a )"},
                    StreamRow{"binary", {std::string("\x00\xff\x01", 3) + "< a >"}, "GC( a )"},
                    StreamRow{"longest_is_taken", {"<0123456789abcdef>"}, "C(0123456789abcdef)"},
                    StreamRow{"overlong_closes", {"<0123456789abcdefX>< a >"}, "O"},
                    StreamRow{"overlong_across_pieces", {"<01234567", "89abcdefX", "< a >"}, "O"},
                    StreamRow{"half_a_command", {"< send 123"}, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::socketcand
