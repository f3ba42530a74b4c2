#pragma once
// The user's home folder: $HOME when it is set and not empty, else the account's entry.

#include <string>

namespace shell {

std::string home_directory();

}  // namespace shell
