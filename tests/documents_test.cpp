// The documents that list the exit statuses list each one the tool has,
// read from the tool's own definition of them: the README's table, the
// manual page's EXIT STATUS and the Windows notes.  Every message they
// quote is one the tool's sources hold, word for word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "messages.hpp"
#include "nvram_layout.hpp"
#include "test_files.hpp"

namespace simmforge::testing {
namespace {

std::string text_of(const std::string& file) {
    const bytes content = project_file(file);
    return {content.begin(), content.end()};
}

// Each status of the driver's enum exit_status, by its name.
std::map<std::string, int> statuses() {
    const std::string driver = text_of("src/simmforge.cpp");
    const std::string::size_type start = driver.find("enum exit_status");
    const std::string body = driver.substr(start, driver.find("};", start) - start);
    std::map<std::string, int> found;
    const std::regex entry(R"((\w+) = (-?\d+),)");
    for (std::sregex_iterator at(body.begin(), body.end(), entry), end; at != end; ++at)
        found[(*at)[1]] = std::stoi((*at)[2]);
    return found;
}

TEST(documents, list_every_exit_status) {
    const std::map<std::string, int> all = statuses();
    ASSERT_GE(all.size(), 8U);
    const std::string readme = text_of("README.md"), manual = text_of("doc/simmforge.1"),
                      windows = text_of("packaging/README-windows.txt");
    for (const auto& [name, status] : all) {
        SCOPED_TRACE(name);
        const std::string low_bits = std::to_string(status & 0xFF);
        EXPECT_NE(readme.find("| " + std::to_string(status) + " | " + low_bits + " |"),
                  std::string::npos);
        EXPECT_NE(manual.find(status < 0 ? ".BR \\-" + std::to_string(-status) + " \"" + " (" +
                                               low_bits + ")\""
                                         : ".B " + std::to_string(status) + "\n"),
                  std::string::npos);
        // "-4 not enough memory", "1 with --verify": the number, then words.
        EXPECT_TRUE(std::regex_search(
            windows, std::regex("(^|[ ;(])" + std::to_string(status) + " [a-z(-]")));
    }
}

// Every string literal of the tool's sources, those that stand side by
// side joined as the compiler joins them.
std::vector<std::string> tool_literals() {
    std::vector<std::string> literals;
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    const std::regex joint(R"(^\s*$)");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project_path("src"))) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".hpp") continue;
        const bytes content = read_file(entry.path());
        const std::string code(content.begin(), content.end());
        std::string::size_type end = std::string::npos;
        for (std::sregex_iterator at(code.begin(), code.end(), literal), done; at != done; ++at) {
            const std::string gap =
                end == std::string::npos ? "x" : code.substr(end, at->position() - end);
            std::string text = std::regex_replace((*at)[1].str(), std::regex(R"(\\n)"), "\n");
            text = std::regex_replace(text, std::regex(R"(\\(.))"), "$1");
            if (std::regex_match(gap, joint))
                literals.back() += text;
            else
                literals.push_back(text);
            end = static_cast<std::string::size_type>(at->position() + at->length());
        }
    }
    return literals;
}

// The words of a quoted message between what the tool fills in (a path or
// a name in quotes, a number: "…", "...", the manual's italics, "N", or an
// example's), without the quotes and spaces around them; a line end in
// it, where the document is wrapped, is one space.
std::vector<std::string> fixed_parts(const std::string& message) {
    std::vector<std::string> parts;
    const std::regex filled(R"(…|\.\.\.|\\f\[I\][^\\]*\\f\[B\]|\b[Nn]\b|'[^']*'|\b\d[\d,]*\b)");
    for (std::sregex_token_iterator at(message.begin(), message.end(), filled, -1), end; at != end;
         ++at) {
        std::string part = std::regex_replace(at->str(), std::regex(R"(\\-)"), "-");
        part = std::regex_replace(part, std::regex(R"( *\n *)"), " ");
        part = std::regex_replace(part, std::regex(R"(^[' ]+|[' ]+$)"), "");
        if (part.size() > 3) parts.push_back(part);
    }
    return parts;
}

bool is_the_tools(const std::vector<std::string>& literals, const std::string& part) {
    return std::any_of(literals.begin(), literals.end(), [&](const std::string& literal) {
        return literal.find(part) != std::string::npos;
    });
}

// How the documents quote a message, which is the first group: in code in
// Markdown (a whole one, or a fragment that goes on from an earlier one),
// in double quotes in the manual page.
constexpr const char* markdown_quote = "`((?:Error|Note):  [^`]*|… [^`]*)`";
constexpr const char* manual_quote = R"re("((?:Error|Note):  [^"]*)")re";

// Where each document quotes messages: the message is the first group.
struct quoting_document {
    const char* file;
    const char* quote;
};

TEST(documents, quote_every_message_as_the_tool_prints_it) {
    const std::vector<std::string> literals = tool_literals();
    ASSERT_GT(literals.size(), 100U);
    const quoting_document documents[] = {
        {"README.md", markdown_quote},
        {"docs/durability.md", markdown_quote},
        {"doc/simmforge.1", manual_quote},
        {"packaging/README-windows.txt", R"re("([^"]*)")re"},
    };
    for (const quoting_document& document : documents) {
        const std::string text = text_of(document.file);
        const std::regex quote(document.quote);
        std::size_t quoted = 0;
        for (std::sregex_iterator at(text.begin(), text.end(), quote), end; at != end; ++at) {
            ++quoted;
            for (const std::string& part : fixed_parts((*at)[1].str()))
                EXPECT_TRUE(is_the_tools(literals, part))
                    << document.file << " quotes \"" << part << "\", which the tool never prints";
        }
        EXPECT_GT(quoted, 3U) << document.file;
    }
}

// What a document's quoted messages say, each part the tool fills in
// (as fixed_parts() finds them) a line end.
std::string quoted_words(const std::string& file, const char* quote) {
    const std::string text = text_of(file);
    std::string words;
    const std::regex quoted(quote);
    for (std::sregex_iterator at(text.begin(), text.end(), quoted), end; at != end; ++at)
        for (const std::string& part : fixed_parts((*at)[1].str())) words += part + "\n";
    return words;
}

// Every reason an input is refused for, as the tool words it, stands in
// the manual page's list whole and in the README's table up to its first
// comma, colon or name.
TEST(documents, list_every_reason_an_input_is_refused) {
    const std::string manual = quoted_words("doc/simmforge.1", manual_quote);
    const std::string readme = quoted_words("README.md", markdown_quote);
    const std::string kinds = text_of("src/disc/input_problem.hpp");
    const std::regex kind_line(R"(\n    \w+,)");
    const auto count = static_cast<int>(
        std::distance(std::sregex_iterator(kinds.begin(), kinds.end(), kind_line), {}));
    ASSERT_EQ(count, static_cast<int>(input_problem::no_chip_file) + 1);
    for (int kind = 1; kind < count; ++kind)
        for (const std::size_t more_images : {0, 1}) {
            const std::string text =
                messages::input_problem_text(static_cast<input_problem>(kind), "'x'", more_images);
            SCOPED_TRACE(text);
            const std::vector<std::string> parts = fixed_parts(text);
            ASSERT_FALSE(parts.empty());
            for (const std::string& part : parts)
                EXPECT_NE(manual.find(part), std::string::npos) << "the manual";
            const std::string first = parts[0].substr(0, parts[0].find_first_of(":,"));
            EXPECT_NE(readme.find(first), std::string::npos) << "the README";
        }
}

// Every chip a document names is one the tool makes: no simm1.4 (SIMM1 has
// one side) or simm8.0 slips into the examples.
TEST(documents, name_only_chips_the_tool_makes) {
    std::set<std::string> made;
    for (std::size_t chip = 0; chip < chip_count; ++chip) made.insert(chip_name_of(chip));
    ASSERT_EQ(made.size(), 48U);
    const std::regex named(R"(\bsimm\d+\.\d+)");
    std::size_t names = 0;
    for (const char* file : {"README.md", "doc/simmforge.1", "docs/layout.md", "docs/durability.md",
                             "packaging/README-windows.txt", "src/messages.hpp"}) {
        const std::string text = text_of(file);
        for (std::sregex_iterator at(text.begin(), text.end(), named), end; at != end;
             ++at, ++names)
            EXPECT_TRUE(made.contains(at->str())) << file << " names " << at->str();
    }
    EXPECT_GT(names, 20U);
}

// The part of `text` from `start` to `end`, which must both be there.
std::string passage(const std::string& text, const std::string& start, const std::string& end) {
    const std::string::size_type from = text.find(start);
    const std::string::size_type to = text.find(end, from == std::string::npos ? 0 : from);
    if (from == std::string::npos || to == std::string::npos) return "";
    return text.substr(from, to - from);
}

// Every place that says what the input may be names every kind of it.
TEST(documents, name_every_kind_of_input_where_they_list_them) {
    const std::map<std::string, std::string> places{
        {"the README", passage(text_of("README.md"), "## What the input may be", "\n## ")},
        {"the manual page", passage(text_of("doc/simmforge.1"), ".SH DESCRIPTION", ".SH OPTIONS")},
        {"--help", std::string(messages::help)},
        {"the .deb",
         passage(text_of("cmake/packaging.cmake"), "CPACK_DEBIAN_PACKAGE_DESCRIPTION", "\")")},
        {"the Windows notes", passage(text_of("packaging/README-windows.txt"),
                                      "What the input may be", "Messages, and what to do")},
    };
    const std::pair<const char*, const char*> kinds[] = {
        {"a CHD", "chd"},
        {"a cue sheet", "\\.cue"},
        {"an ISO", "\\.iso"},
        {"a raw image", "raw"},
        {"a CD folder", "extracted|folder that holds the twelve|from a folder"},
        {"a chip folder", "chip folder|folder of chip files"},
        {"an NVRAM image", "nvram (image|file)"},
    };
    for (const auto& [place, text] : places) {
        ASSERT_FALSE(text.empty()) << place;
        for (const auto& [kind, words] : kinds)
            EXPECT_TRUE(std::regex_search(text, std::regex(words, std::regex::icase)))
                << place << " does not name " << kind;
    }
}

}  // namespace
}  // namespace simmforge::testing
