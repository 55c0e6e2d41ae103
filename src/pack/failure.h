// The texts of the reasons kalderex-pack gives: one line each, naming the
// file or the archive position at fault.
#pragma once

#include <cstdint>
#include <string>

namespace kalderex::pack {

// What an error code of the tool (host/error_codes.h) means, in words.
const char* CodeMeaning(int code);

// "what: PATH (meaning)".
std::string HostFailure(const std::string& what, const std::string& path, int code);

}  // namespace kalderex::pack
