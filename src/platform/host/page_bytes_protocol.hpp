// What the window and its web-process extension agree on to hand a byte result to the page: one user
// message per result, carrying the result's id, its size and the read end of a socket the bytes come down.
#pragma once

#include <string_view>

namespace tovik {

// The user message's name; its parameters are "(sth)": the result id, the size in bytes, the handle of
// the socket in the message's fd list.
inline constexpr const char* kPageBytesMessage = "tovik-bytes";
inline constexpr const char* kPageBytesParameters = "(sth)";
// The extension's file name (a shared object WebKit loads into the web process).
inline constexpr std::string_view kPageBytesExtensionFile = "libtovik_page_bytes.so";

}  // namespace tovik
