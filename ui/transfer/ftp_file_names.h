// The names that the file dialog's file-name text holds, and the paths they
// stand for. No window is involved: the chooser reads the text, this splits it.
#pragma once

#include <string>
#include <vector>

namespace ftp_file_names {

// Blanks and double quotes before a name are skipped; a name runs to the
// next double quote or the end of the text, blanks inside it included. So
// `"a b.txt" "c.txt"` holds two names and `a b.txt` one.
std::vector<std::string> SplitNames(const std::string& text);

// The folder with one trailing backslash ("" stays ""), ready for a name.
std::string FolderPrefix(const std::string& folder);

}  // namespace ftp_file_names
