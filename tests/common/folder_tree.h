// Removes a folder with everything in it (test and benchmark data).
#pragma once

#include <string>

void DeleteFolderTree(const std::string& folder);
