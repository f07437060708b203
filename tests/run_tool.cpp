/*
 * Selects the Windows or POSIX code at compile time, including it last so that the file-reading
 * helper is already defined.
 */
#include "run_tool.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_files.hpp"

#ifndef SIMMFORGE_EXECUTABLE
#error "SIMMFORGE_EXECUTABLE must name the tool under test"
#endif

namespace simmforge::testing {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty or unopened file inserts nothing, which yields an empty string, not an exception.
    text << file.rdbuf();
    return text.str();
}

}  // namespace
}  // namespace simmforge::testing

#ifdef _WIN32
#include "run_tool_windows.inc"
#else
#include "run_tool_posix.inc"
#endif
