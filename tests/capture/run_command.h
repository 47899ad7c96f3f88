#pragma once
// Runs a shell command for tests and collects its output and exit status.

#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zris::testing {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text as a program wrote it to a text stream: Windows' CR LF line ends read back as LF, as the
// pipe from popen delivers standard output.
inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline CommandResult run_command(const std::string& command, const std::string& scratch) {
    std::string err_path = scratch + ".stderr";
    CommandResult result;
    std::FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
    int status = pclose(pipe);
#ifdef _WIN32
    result.status = status;  // the program's exit code itself
#else
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    result.err = read_text_file(err_path);
    return result;
}

// A fresh directory of this process's own, so that test runs side by side never share files.
inline std::filesystem::path scratch_directory(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline bool program_exists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

}  // namespace zris::testing
