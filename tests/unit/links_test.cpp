#include "updater/updater/links.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The update script's second line for a version directory, as it must stand.
TEST(UpdateScriptTest, WritesCharactersOutsideAsciiAsChrW) {
  struct Case {
    const char* name;
    const char* app_directory;  // UTF-8
    const char* path_line;
  };
  const Case cases[] = {
      {"ascii", "C:\\Program Files\\App\\4.1.0",
       "path = \"C:\\Program Files\\App\\4.1.0\\updater.exe\""},
      // o with diaeresis, U+00F6
      {"latin", "C:\\Users\\J\xC3\xB6rg\\AppData\\Local\\Quorvel\\4.1.0",
       "path = \"C:\\Users\\J\" & ChrW(246) & \"rg\\AppData\\Local\\Quorvel\\4.1.0\\updater.exe\""},
      // U+7528 U+6237, two characters in a row
      {"cjk", "C:\\\xE7\x94\xA8\xE6\x88\xB7\\4.1.0",
       "path = \"C:\\\" & ChrW(29992) & ChrW(25143) & \"\\4.1.0\\updater.exe\""},
      // U+1F600, beyond the BMP: its two surrogates
      {"beyond the bmp", "C:\\App\xF0\x9F\x98\x80\\4.1.0",
       "path = \"C:\\App\" & ChrW(55357) & ChrW(56832) & \"\\4.1.0\\updater.exe\""},
      // A with diaeresis, U+00C4, closing the directory
      {"last character", "C:\\Quorvel\\4.1.0\xC3\x84",
       "path = \"C:\\Quorvel\\4.1.0\" & ChrW(196) & \"\\updater.exe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = updater::updateScript(c.app_directory);
    EXPECT_EQ(script, std::string("dim path\n\r") + c.path_line +
                          "\n\rCreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , "
                          "0, False");
    for (const char byte : script) EXPECT_LT(static_cast<unsigned char>(byte), 0x80u);
  }
  // An ASCII path keeps its length: 96 bytes and the path.
  EXPECT_EQ(updater::updateScript("C:\\App\\4.1.0").size(), 96u + 12u);
}

}  // namespace
