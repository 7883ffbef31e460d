// json_text.h: strings made safe for JSON. Names on Linux are bytes; bytes that
// are not part of valid UTF-8 are written as the four characters \xHH (HH the
// byte in upper-case hex), so every document the tool prints parses.
#pragma once

#include <string>

namespace tgaseq {

std::string JsonText(const std::string& bytes);

}  // namespace tgaseq
