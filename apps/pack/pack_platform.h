// What z512fwpack needs to know about files and folders beyond the firmware library: where its own file lies,
// whether two names lead to one file, and whether a folder exists. Names are narrow, as the command line gives
// them (the ANSI code page on Windows).
#pragma once
#include <string>

// The folder of this program's own file, ending with a path separator; empty when it cannot be had.
std::string own_folder();

// True when both names lead to the same existing file (also through different spellings or links).
bool same_file(const std::string& a, const std::string& b);

// True when the name is an existing folder.
bool is_folder(const std::string& name);

// True when the folder that a file of this name would go into exists (the current folder for a bare name).
bool folder_of_exists(const std::string& name);
