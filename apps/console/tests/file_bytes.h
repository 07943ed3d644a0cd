// Whole files as bytes or text, for the program tests' scenarios, images and saved module states.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

std::vector<unsigned char> read_binary_file(const std::filesystem::path& path);  // empty when it cannot be read
std::string read_text_file(const std::filesystem::path& path);
void write_binary_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// An empty folder for one test, below the system's temporary folder: PREFIX-<process id>/SUITE.NAME
// (parameterised names' slashes become underscores). Anything an earlier run left there is removed.
std::filesystem::path fresh_test_folder(const std::string& prefix, const std::string& suite, const std::string& name);
