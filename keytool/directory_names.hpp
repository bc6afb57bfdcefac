// The names in a directory, read once.
#ifndef DRELOKEY_DIRECTORY_NAMES_HPP
#define DRELOKEY_DIRECTORY_NAMES_HPP

#include <string>
#include <vector>

namespace drelokey {

// Every name in dir but "." and "..", in the order the system gives them;
// none for a directory that cannot be read.
std::vector<std::string> namesInDirectory(const std::string &dir);

}  // namespace drelokey

#endif
