// Texts on one protocol line: a backslash, carriage return, line feed and tab are written \\ \r \n \t.
// Shared by the automation client and the test runner that talks to it.
#pragma once
#include <string>

std::string escape_text(const std::string& text);
std::string unescape_text(const std::string& text);
