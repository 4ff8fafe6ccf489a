// The release every tool reports with --version. The number is set once, in
// project() of the top CMakeLists.txt, and reaches this code through the
// generated release_version_number.cpp.
#pragma once

namespace taverlin::tools {

extern const char kReleaseVersion[];

// True when an argument is --version; "PROGRAM VERSION" is then on standard
// output. The tools answer it before they read the rest of the command line,
// as a user asking for the version has not finished one.
bool PrintVersionWhenAsked(const char* program, int argc, const char* const* argv);

}  // namespace taverlin::tools
