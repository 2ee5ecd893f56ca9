// The update package: a POSIX tar archive (ustar) holding the program and the folders that travel with
// it, so that an update never leaves a new program beside old modules or an old web-process extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/program_folders.hpp"

namespace tovik {

// The folders installed beside the program that an update replaces with it.
inline constexpr std::string_view kCarriedFolders[] = {kModulesFolderName, kWebExtensionsFolderName};

// One file of a carried folder. Views point into the package's bytes, which must outlive it.
struct PackageFile {
  std::string path;  // relative to the install folder, e.g. "modules/tovik-pdf-text"
  std::string_view bytes;
  bool executable = false;
};

// What an update installs. `folders` lists the carried folders the package holds (each replaces the
// installed folder of that name as a whole), `files` their files and `directories` their subfolders.
struct UpdatePackage {
  std::string_view program;
  std::vector<std::string> folders;
  std::vector<std::string> directories;
  std::vector<PackageFile> files;
};

// Whether `name` is one of kCarriedFolders.
bool is_carried_folder(std::string_view name);
// Whether the package holds the carried folder `folder`.
bool is_carried_folder_in(const UpdatePackage& package, std::string_view folder);

// Reads a package whose program is named `program_name`. Only regular files and folders are accepted;
// a link, a device, an absolute or climbing path, a name outside the program and the carried folders, a
// duplicate, a bad header checksum or a size past the end of the bytes refuses the whole package, as does
// a package without the program. Errors: kind other, with the fault and the entry's name.
Result<UpdatePackage> read_update_package(std::string_view bytes, std::string_view program_name);

}  // namespace tovik
