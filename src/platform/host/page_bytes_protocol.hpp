// What the window and its web-process extension agree on to move bytes between the host and the page
// outside WebKit's script messages: one user message per transfer, carrying its size and the read end of
// a socket the bytes come down.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik {

// The user message's name; its parameters are "(sth)": the result id, the size in bytes, the handle of
// the socket in the message's fd list.
inline constexpr const char* kPageBytesMessage = "tovik-bytes";
inline constexpr const char* kPageBytesParameters = "(sth)";
// The other way: the page's upload (an export's content). The extension sends the view a message whose
// parameters are "(th)": the size in bytes and the handle of the socket's read end in the fd list; it
// writes the bytes and closes its end. The window answers once it read them, with "s": the one-use handle
// the call then names, or empty text when it did not take them.
inline constexpr const char* kPageUploadMessage = "tovik-upload";
inline constexpr const char* kPageUploadParameters = "(th)";
// The most the window stores of one upload (the export cap): a longer one is announced by its size alone
// and its bytes are neither copied nor sent, since the window refuses it unread.
inline constexpr std::uint64_t kPageUploadCap = 268'435'456;
// The function the extension gives the page's script (which takes it away from window at once):
// send(Uint8Array, done) streams the array's bytes and calls done(handle), or done(null) on a failure.
inline constexpr const char* kPageUploadFunction = "__TOVIK_SEND_BYTES__";
// The extension's file name (a shared object WebKit loads into the web process).
inline constexpr std::string_view kPageBytesExtensionFile = "libtovik_page_bytes.so";

}  // namespace tovik
