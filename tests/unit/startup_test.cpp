#include "updater/updater/startup.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupTest, LogFileNamePadsDayAndMonth) {
  EXPECT_EQ(updater::LogFileName({2024, 3, 5, 14, 7, 9}), "log_05_03_2024.txt");
  EXPECT_EQ(updater::LogFileName({2031, 12, 24, 23, 59, 59}), "log_24_12_2031.txt");
}

TEST(StartupTest, PackageUrlLowerCasesEnvAndAppNameOnly) {
  struct Case {
    const char* host;
    const char* env;
    const char* app_name;
    const char* url;
  };
  const Case cases[] = {
      {"updates.example", "prod", "Quorvel",
       "http://updates.example/update/prod/quorvel/autoupdate_package.json"},
      {"Host:8080", "PROD", "QuorVel", "http://Host:8080/update/prod/quorvel/autoupdate_package.json"},
      {"h", "", " Ä b ", "http://h/update// ä b /autoupdate_package.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(updater::MakePackageUrl(c.host, c.env, c.app_name), c.url);
}

}  // namespace
