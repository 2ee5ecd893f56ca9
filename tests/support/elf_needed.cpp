// Reads DT_NEEDED through the section headers: the dynamic section and the string table it links to.
#include "support/elf_needed.hpp"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace tovik::testing_support {

// Walks from the ELF header to the section table, then from each dynamic section to its linked
// string table, and collects the needed names in file order. Data is read straight into the 64-bit
// structures, so the file must share the host's byte order. An empty result can mean an
// unreadable, cut-short or non-ELF64 file as well as one that needs no libraries.
std::vector<std::string> needed_libraries(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr)) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)))) {
    return {};
  }
  std::vector<std::string> out;
  for (const Elf64_Shdr& section : sections) {
    // sh_link comes from the file and is used as an index next, so it is checked against the
    // section count first.
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& names = sections[section.sh_link];
    std::string table(names.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) return {};
    std::vector<Elf64_Dyn> entries(section.sh_size / sizeof(Elf64_Dyn));
    in.seekg(static_cast<std::streamoff>(section.sh_offset));
    if (!in.read(reinterpret_cast<char*>(entries.data()),
                 static_cast<std::streamsize>(entries.size() * sizeof(Elf64_Dyn)))) {
      return {};
    }
    for (const Elf64_Dyn& entry : entries) {
      // d_val is an offset into the string table. The name ends at the next zero byte, or at the
      // string's own terminator if the table lacks one.
      if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < table.size())
        out.emplace_back(table.c_str() + entry.d_un.d_val);
    }
  }
  return out;
}

}  // namespace tovik::testing_support
