#include "updater/updater/verify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = platform::fs;
using tests::TempDir;

// Larger than one piece of the comparison, so that a difference at the end shows.
const std::string kProgram = std::string(300 * 1024, 'p');

std::string Fill(std::string text, const std::string& mark, const std::string& path) {
  if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), path);
  return text;
}

struct Case {
  const char* name;
  std::optional<std::string> verified;   // in the scratch directory, held
  std::optional<std::string> installed;  // in the new version directory
  std::string failure;                   // "" when it passes; else the start of the text
};

TEST(RequireVerifiedProgramsTest, InstalledProgramsMustBeTheVerifiedOnes) {
  const Case cases[] = {
      {"same", kProgram, kProgram, ""},
      {"neither", std::nullopt, std::nullopt, ""},
      {"last byte differs", kProgram, kProgram.substr(1) + 'x',
       "{A}\\makefile.exe differs from the verified {S}\\makefile.exe"},
      {"installed longer", kProgram, kProgram + 'x', "{A}\\makefile.exe differs from the verified"},
      {"installed missing", kProgram, std::nullopt, "open {A}\\makefile.exe: "},
      {"not verified", std::nullopt, kProgram, "{A}\\makefile.exe was not verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string scratch = temp.Path("scratch");
    const std::string app = temp.Path("4.1.0");
    ASSERT_FALSE(fs::MakeDirectory(scratch));
    ASSERT_FALSE(fs::MakeDirectory(app));
    tests::WriteFile(scratch + "\\updater.exe", "updater");
    tests::WriteFile(app + "\\updater.exe", "updater");
    tests::WriteFile(app + "\\data.txt", "not a program");
    if (c.verified) tests::WriteFile(scratch + "\\makefile.exe", *c.verified);
    if (c.installed) tests::WriteFile(app + "\\makefile.exe", *c.installed);

    updater::VerifiedPackage package;
    for (const char* name : {"updater.exe", "makefile.exe"}) {
      updater::CheckedProgram& program = package.programs.emplace_back();
      program.name = name;
      const std::string path = scratch + "\\" + name;
      if (name == std::string("updater.exe") || c.verified) {
        ASSERT_FALSE(fs::File::Open(path, fs::Mode::kReadLocked, program.file));
      }
    }
    std::string failure;
    try {
      updater::requireVerifiedPrograms(package, app);
    } catch (const platform::Failure& raised) {
      failure = raised.Text();
    }
    const std::string expected = Fill(Fill(c.failure, "{A}", app), "{S}", scratch);
    if (expected.empty()) {
      EXPECT_EQ(failure, "");
      // Released for the clean-up, and the installation is left as it is.
      EXPECT_TRUE(package.programs.empty());
      EXPECT_EQ(tests::ListNames(app).size(), c.installed ? 3u : 2u);
    } else {
      EXPECT_EQ(failure.substr(0, expected.size()), expected) << failure;
      // None of an installation that is not the verified one stays.
      EXPECT_TRUE(tests::ListNames(app).empty());
    }
  }
}

}  // namespace
