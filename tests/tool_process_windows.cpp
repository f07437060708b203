// The Windows child: CreateProcessW with a command line quoted the way the
// C runtime splits it, its standard streams pointed at files.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "file_path.hpp"
#include "test_files.hpp"
#include "tool_process.hpp"

#ifndef SIMMFORGE_EXECUTABLE
#error "SIMMFORGE_EXECUTABLE must name the tool under test"
#endif

namespace simmforge::testing {

std::string tool_executable() { return SIMMFORGE_EXECUTABLE; }

bool can_limit_file_size() { return false; }
bool can_limit_address_space() { return false; }
bool can_shape_the_process() { return false; }
std::string folder_read_reason() { return "Permission denied"; }
// Wine runs the tests themselves; a Windows test starts a Windows tool directly.
bool tool_runs_under_an_emulator() { return false; }

namespace {

std::wstring widen(const std::string& utf8) { return to_filesystem_path(utf8).wstring(); }

// Quotes one argument so that the C runtime's splitting gives it back as it
// is: backslashes are literal unless they precede a quote, so those before
// a quote, and before the closing quote, are doubled.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        for (; it != argument.end() && *it == L'\\'; ++it) ++backslashes;
        if (it == argument.end()) {
            text.append(2 * backslashes, L'\\');
            break;
        }
        text.append(*it == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        text.push_back(*it);
    }
    text.push_back(L'"');
    return text;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console's text mode ends each line with CR LF; the transcript is
// compared with LF endings alone.
std::string without_carriage_returns(std::string text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    return lines;
}

}  // namespace

tool_result run_tool(const std::vector<std::string>& arguments, const tool_options& options) {
    scratch_folder capture;
    const std::filesystem::path out_path = capture / "stdout";
    const std::filesystem::path err_path = capture / "stderr";
    const std::wstring executable = widen(SIMMFORGE_EXECUTABLE);

    std::wstring command_line = quoted(executable);
    for (const std::string& argument : arguments) command_line += L" " + quoted(widen(argument));

    const std::filesystem::path shown = options.standard_output.value_or(out_path);
    HANDLE out = inheritable_file(shown, GENERIC_WRITE,
                                  options.standard_output ? OPEN_ALWAYS : CREATE_ALWAYS);
    HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = options.working_folder.wstring();
    // Wine on a loaded machine has been seen to refuse a start once in a
    // few thousand; a start that did not happen ran nothing, so it is
    // tried again, and a third refusal says why.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started =
            CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                           nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        if (!started) error = GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + std::string(SIMMFORGE_EXECUTABLE) + ", error " +
                                 std::to_string(error));
    if (options.on_start) options.on_start(static_cast<long>(process.dwProcessId));

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    tool_result result;
    result.status = static_cast<int>(exit_code & 0xFF);  // as a POSIX shell would show it
    result.standard_output = without_carriage_returns(read_text(shown));
    result.standard_error = without_carriage_returns(read_text(err_path));
    return result;
}

}  // namespace simmforge::testing
