// The bridge from the tool's narrow path strings to std::filesystem.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace simmforge {

// On POSIX a path is a string of bytes and is passed on as it is.  On
// Windows the program's manifest makes every narrow string UTF-8 (the
// arguments, fopen), but the standard library may convert a narrow string
// to a path with some other code page; going through char8_t makes it
// UTF-8 there too.
inline std::filesystem::path to_filesystem_path(const std::string& path) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}

// The other way: a path as the tool's narrow, UTF-8 strings hold it.
inline std::string from_filesystem_path(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

// The separator that joins a name onto `path`: a slash, but a backslash
// after Windows' \\?\ prefix, where a slash is no separator, and on Windows
// for a path written with backslashes alone, so that an echoed path keeps
// the one style it was given in ("C:\games\cd\", not "C:\games\cd/").
inline char separator_for(std::string_view path) {
    if (path.starts_with("\\\\?\\")) return '\\';
    if constexpr (std::filesystem::path::preferred_separator == '\\') {
        if (path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos)
            return '\\';
    }
    return '/';
}

// `name` with its ASCII capitals made small, for names that are compared
// as a case-blind system does (GAME.BIN for game.bin, .CUE for .cue).
inline std::string ascii_folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// The folder that holds `path`: "." for a bare name.
inline std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Where `path` leads once every symbolic link on its last component has been
// followed, even a link whose target does not exist yet: that target is
// where writing to `path` would create the file.  A loop of links ends at
// the system's limit of 40 links.
std::filesystem::path final_target(std::filesystem::path path);

// A new name beside `target`, ".<name>.simmforge-<16 random hex digits>":
// hidden by its dot, never the name of another run's file, and within the
// system's limit of 255 for a name, for which a long <name> is cut.
std::filesystem::path new_file_beside(const std::filesystem::path& target);

// True when `name` is one that new_file_beside(target) gives.
bool is_new_file_name(const std::filesystem::path& name, const std::filesystem::path& target);

}  // namespace simmforge
