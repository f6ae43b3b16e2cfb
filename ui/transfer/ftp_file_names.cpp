/*
 * Turns the file-name text into single names and a folder into a prefix for them.
 */
#include "transfer/ftp_file_names.h"

namespace ftp_file_names {

std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of(" \"", pos);
        if (pos == std::string::npos) break;
        size_t end = text.find('"', pos);
        if (end == std::string::npos) end = text.size();
        names.push_back(text.substr(pos, end - pos));
        // The closing quote stays at pos, and the next round's skip removes it with the blanks and
        // opening quote that follow.
        pos = end;
    }
    return names;
}

std::string FolderPrefix(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\') return folder;
    return folder + '\\';
}

}  // namespace ftp_file_names
