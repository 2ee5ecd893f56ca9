// Reading update packages: the program and the carried folders come out; anything that could write
// outside the install folder, or is not what the release process makes, refuses the whole package.
#include "updater/update_package.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/fs.hpp"
#include "updater/tar_writer.hpp"

namespace tovik {
namespace {

using test::tar_archive;
using test::TarEntry;

// Feeds archives to read_update_package as in-memory bytes and checks either the parsed
// UpdatePackage or the exact error text. Most archives come from tar_archive, which can also
// produce damaged ones; the last test uses the real tar command, so the reader is not checked
// against the helper writer alone. file_paths flattens the parsed files into one list in package
// order, marking an executable file with a trailing star, so a single comparison covers paths,
// order and the executable flag.
std::vector<std::string> file_paths(const UpdatePackage& package) {
  std::vector<std::string> paths;
  for (const PackageFile& file : package.files) paths.push_back(file.path + (file.executable ? "*" : ""));
  return paths;
}

TEST(UpdatePackageTest, ReadsTheProgramAndTheCarriedFolders) {
  // The entry names vary on purpose: a leading "./" and a trailing slash must both vanish from the
  // parsed paths. The two top-level folders belong in folders, and only the nested
  // webkit-extensions/sub belongs in directories.
  const std::string bytes = tar_archive({
      {"./veldaquist", "new program", '0', 0755},
      {"modules/", "", '5', 0755},
      {"modules/tovik-pdf-text", "module", '0', 0755},
      {"webkit-extensions/", "", '5', 0755},
      {"webkit-extensions/sub/", "", '5', 0755},
      {"webkit-extensions/sub/libtovik_page_bytes.so", "extension", '0', 0644},
  });
  auto package = read_update_package(bytes, "veldaquist");
  ASSERT_TRUE(package.has_value()) << app_error_fmt(package.error());
  EXPECT_EQ(package->program, "new program");
  EXPECT_EQ(package->folders, (std::vector<std::string>{"modules", "webkit-extensions"}));
  EXPECT_EQ(package->directories, std::vector<std::string>{"webkit-extensions/sub"});
  // Mode 0755 gives the star and 0644 does not; the program is absent because its bytes are kept
  // in package->program.
  EXPECT_EQ(file_paths(*package), (std::vector<std::string>{"modules/tovik-pdf-text*",
                                                            "webkit-extensions/sub/libtovik_page_bytes.so"}));
  EXPECT_EQ(package->files[1].bytes, "extension");
}

TEST(UpdatePackageTest, RefusesWhatTheReleaseProcessDoesNotMake) {
  const TarEntry program{"veldaquist", "new program", '0', 0755};
  const TarEntry modules{"modules/", "", '5', 0755};
  const TarEntry extensions{"webkit-extensions/a.so", "e", '0', 0644};
  // The header takes 512 bytes and the 700 bytes of content are padded to 1024, so cutting at 1024
  // keeps the header and only the first 512 content bytes.
  std::string cut = tar_archive({{"veldaquist", std::string(700, 'p'), '0', 0755}});
  cut.resize(1024);
  // One header block plus 11 bytes padded to a block make 1024, so this cut removes exactly the
  // two empty blocks at the end and leaves the entry whole.
  std::string unended = tar_archive({program});
  unended.resize(1024);
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  // Several cases have more than one fault, so the expected texts also fix which is reported
  // first. A bad entry wins over missing parts: the climbing path case has no webkit-extensions
  // either, yet the unsafe name is reported. With both folders missing, modules is named. A folder
  // counts as held once a file lies under it, as modules/a.so shows without an entry for modules
  // itself. The bare program is 612 bytes, longer than one header block, so it is refused for its
  // content, unlike the 10-byte last case.
  const Case cases[] = {
      {"a bare program, not an archive",
       std::string("\x7f"
                   "ELF program",
                   12) +
           std::string(600, 'x'),
       "the update package is not a tar archive"},
      {"no program", tar_archive({{"modules/a.so", "m"}, extensions}),
       "the update package does not hold the program veldaquist"},
      {"the program alone", tar_archive({program}), "the update package does not hold the folder modules"},
      {"no extension folder", tar_archive({program, {"modules/a.so", "m"}}),
       "the update package does not hold the folder webkit-extensions"},
      {"no module folder", tar_archive({program, extensions}),
       "the update package does not hold the folder modules"},
      {"another program's name", tar_archive({{"veldaquist-host", "p"}}),
       "the update package holds an entry outside its folders: veldaquist-host"},
      {"empty program", tar_archive({{"veldaquist", ""}, modules, extensions}),
       "the update package holds an empty program"},
      {"program as a folder", tar_archive({{"veldaquist/", "", '5'}}),
       "the update package holds the program as a folder"},
      {"climbing path", tar_archive({program, {"modules/../../etc/passwd", "x"}}),
       "the update package holds an entry with an unsafe name: modules/../../etc/passwd"},
      {"absolute path", tar_archive({program, {"/etc/passwd", "x"}}),
       "the update package holds an entry with an unsafe name: /etc/passwd"},
      {"outside the folders", tar_archive({program, {"lib/evil.so", "x"}}),
       "the update package holds an entry outside its folders: lib/evil.so"},
      {"symbolic link", tar_archive({program, {"modules/link.so", "", '2'}}),
       "the update package holds an entry that is neither a file nor a folder: modules/link.so"},
      {"twice", tar_archive({program, {"modules/a.so", "1"}, {"modules/a.so", "2"}}),
       "the update package holds modules/a.so twice"},
      {"carried folder as a file", tar_archive({program, {"modules", "x"}}),
       "the update package holds modules as a file"},
      {"damaged header", tar_archive({{"veldaquist", "p", '0', 0755, true}}),
       "the update package has a damaged entry header"},
      {"cut short in an entry", cut, "the update package is cut short in veldaquist"},
      {"no end of archive", unended, "the update package is cut short"},
      {"shorter than a header", "veldaquist", "the update package is not a tar archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = read_update_package(c.bytes, "veldaquist");
    // Must stop here if the package was accepted, since error() may only be read from a failed
    // result.
    ASSERT_FALSE(package.has_value());
    EXPECT_EQ(package.error().kind(), ErrorKind::other);
    EXPECT_EQ(app_error_fmt(package.error()), c.want);
  }
}

// The release process makes packages with the system's tar; its archives must read.
TEST(UpdatePackageTest, ReadsAnArchiveMadeByTar) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tovik-update-package-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "modules");
  // Stays empty, so the folder's own entry in the archive must be enough for the package to count
  // as holding it.
  fs::create_directories(dir / "webkit-extensions");
  ASSERT_TRUE(write_atomic(dir / "veldaquist", "program").has_value());
  ASSERT_TRUE(write_atomic(dir / "modules" / "tovik-pdf-text", "module").has_value());
  const fs::path archive = dir / "package.tar";
  // The -C option makes the entry names relative to the folder, as the reader requires. Naming the
  // three parts instead of the whole folder keeps package.tar, which is written to the same place,
  // out of itself.
  const std::string command = "tar --format=ustar -C '" + dir.string() + "' -cf '" + archive.string() +
                              "' veldaquist modules webkit-extensions";
  // Zero means that the shell ran and tar succeeded, so this test needs a tar command on the
  // machine.
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto bytes = read_file_bytes(archive);
  ASSERT_TRUE(bytes.has_value());
  auto package = read_update_package(*bytes, "veldaquist");
  // The archive is already in memory, so the folder can go before the checks below, which might
  // end the test early.
  fs::remove_all(dir);
  ASSERT_TRUE(package.has_value()) << app_error_fmt(package.error());
  EXPECT_EQ(package->program, "program");
  // No star is expected, because the module was written without being made executable and tar
  // records the mode it finds on disk.
  EXPECT_EQ(file_paths(*package), std::vector<std::string>{"modules/tovik-pdf-text"});
}

}  // namespace
}  // namespace tovik
