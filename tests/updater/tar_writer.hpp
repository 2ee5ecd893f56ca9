// Writes small ustar archives for the updater suites, with switches for the faults a reader must refuse.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::test {

struct TarEntry {
  std::string name;
  std::string bytes;
  char type = '0';  // '0' file, '5' folder, '2' symbolic link
  unsigned mode = 0644;
  bool break_checksum = false;
};

// Writes `value` in octal, zero-padded to `width` - 1 digits and ended by a NUL, as ustar fields are.
inline void put_octal(std::string& header, std::size_t offset, std::size_t width, unsigned long long value) {
  for (std::size_t i = width - 1; i-- > 0; value >>= 3)
    header[offset + i] = static_cast<char>('0' + (value & 7));
  header[offset + width - 1] = '\0';
}

// The archive of `entries` in order, each padded to whole blocks, ending with two empty blocks.
inline std::string tar_archive(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& entry : entries) {
    std::string header(512, '\0');
    std::memcpy(header.data(), entry.name.data(), std::min<std::size_t>(entry.name.size(), 100));
    put_octal(header, 100, 8, entry.mode);
    put_octal(header, 108, 8, 0);
    put_octal(header, 116, 8, 0);
    put_octal(header, 124, 12, entry.bytes.size());
    put_octal(header, 136, 12, 0);
    header[156] = entry.type;
    std::memcpy(header.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : header) sum += static_cast<unsigned char>(c);
    put_octal(header, 148, 7, entry.break_checksum ? sum + 1 : sum);
    out += header;
    out += entry.bytes;
    out.append((512 - entry.bytes.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace tovik::test
