// The Windows plugins' tests, run under Wine (or on Windows). The loading
// test starts copies of this program with a command of their own.
#include <gtest/gtest.h>

#include <cstring>

namespace velmora::wine_tests {
int updaterSetConfigChild(const char* replyFile);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--updater-set-config") == 0) {
    return velmora::wine_tests::updaterSetConfigChild(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
