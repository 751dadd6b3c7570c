#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the test ends, so
// tests that write files neither meet each other's files nor leave any behind.
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  // `prefix` names the folder ("/tmp/<prefix>-XXXXXX"), so a leftover one tells whose it was.
  explicit TempDir(std::string_view prefix = "connector-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

}  // namespace testsupport
