// The last component of a path, as the shell's PathFindFileNameW finds it, without loading the shell's DLL for it.
#pragma once

// Points into path just after the last '\\', '/' or ':' that is followed by a character other than a separator,
// so a trailing separator stays with the last name ("C:\\dir\\" gives "dir\\"); the whole path when there is none.
const wchar_t* last_path_component(const wchar_t* path);
