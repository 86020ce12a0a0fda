// Copy names and exclusive writes, on a real folder.
#include "files/new_copy.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::files {
namespace {

TEST(NewCopyTest, NamesNeverRepeatTheLabelAndCountUp) {
  struct Case {
    const char* source;
    std::optional<std::filesystem::path> directory;
    int attempt;
    const char* label;
    const char* expected;
  };
  const Case cases[] = {
      {"/in/report.pdf", std::nullopt, 0, "signed", "/in/report (signed).pdf"},
      {"/in/report (signed).pdf", std::nullopt, 0, "signed", "/in/report (signed).pdf"},
      {"/in/archive.v2.PDF", "/out", 2, "signed", "/out/archive.v2 (signed) (2).pdf"},
      {"/in/noext", std::nullopt, 1, "signed", "/in/noext (signed) (1).pdf"},
      {"/in/report (signed).pdf", std::nullopt, 0, "extended",
       "/in/report (signed) (extended).pdf"},
      {reinterpret_cast<const char*>(u8"/in/Уговор.pdf"), std::nullopt, 0, "renewed",
       reinterpret_cast<const char*>(u8"/in/Уговор (renewed).pdf")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copyName(c.source, c.directory, c.attempt, c.label), c.expected) << c.source;
  }
}

TEST(NewCopyTest, WritesTheFirstFreeNameAndNeverReplacesAFile) {
  testing::TempDir dir;
  const auto source = dir.path() / "contract.pdf";
  testing::writeBytes(dir.path() / "contract (signed).pdf", bytesOf("someone else's"));
  EXPECT_EQ(firstFreeCopyName(source, std::nullopt), dir.path() / "contract (signed) (1).pdf");

  const auto first = writeNewCopy(source, std::nullopt, bytesOf("one"));
  const auto second = writeNewCopy(source, std::nullopt, bytesOf("two"));
  EXPECT_EQ(first, dir.path() / "contract (signed) (1).pdf");
  EXPECT_EQ(second, dir.path() / "contract (signed) (2).pdf");
  EXPECT_EQ(testing::readBytes(dir.path() / "contract (signed).pdf"), bytesOf("someone else's"));
  EXPECT_EQ(testing::readBytes(first), bytesOf("one"));
  EXPECT_EQ(testing::readBytes(second), bytesOf("two"));

  // An exact path is written once.
  writeNewFile(dir.path() / "chosen.pdf", bytesOf("mine"));
  EXPECT_THROW(writeNewFile(dir.path() / "chosen.pdf", bytesOf("other")), std::runtime_error);
  EXPECT_EQ(testing::readBytes(dir.path() / "chosen.pdf"), bytesOf("mine"));

  // A folder that is not there: a clear error, and nothing is created.
  try {
    (void)writeNewCopy(source, dir.path() / "missing", bytesOf("x"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot create"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(NewCopyTest, AChosenFileIsReplacedWholeOrLeftAsItWas) {
  testing::TempDir dir;
  const auto chosen = dir.path() / "chosen.pdf";
  replaceWhole(chosen, bytesOf("first"));
  EXPECT_EQ(testing::readBytes(chosen), bytesOf("first"));

  // Replaced whole, keeping who may read it, and no temporary file stays.
  std::filesystem::permissions(
      chosen, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  replaceWhole(chosen, bytesOf("second, longer"));
  EXPECT_EQ(testing::readBytes(chosen), bytesOf("second, longer"));
  EXPECT_EQ(std::filesystem::status(chosen).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // A folder that is not there: the chosen name in the error, nothing created.
  try {
    replaceWhole(dir.path() / "missing" / "out.pdf", bytesOf("x"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("out.pdf: the folder does not exist"), std::string::npos) << text;
    EXPECT_EQ(text.find(".part"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

  // A name that is a folder cannot be replaced: the folder stays, no part file.
  std::filesystem::create_directory(dir.path() / "taken");
  EXPECT_THROW(replaceWhole(dir.path() / "taken", bytesOf("x")), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken"));
  entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

// Every write fails the same way when the file system takes no more bytes:
// a clear reason, the chosen file as it was, and nothing left in the folder
// under any name (no partial copy, no temporary file).
TEST(NewCopyTest, AWriteTheFileSystemRefusesLeavesNothingBehind) {
  testing::TempDir dir;
  const auto source = dir.path() / "contract.pdf";
  replaceWhole(dir.path() / "chosen.pdf", bytesOf("kept"));
  const Bytes large(64 * 1024, 'x');
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // the error, not the signal
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::function<void()> writes[] = {
      [&] { (void)writeNewCopy(source, std::nullopt, large); },
      [&] { writeNewFile(dir.path() / "exact.pdf", large); },
      [&] { replaceWhole(dir.path() / "chosen.pdf", large); },
  };
  std::vector<std::string> errors;
  for (const auto& write : writes) {
    try {
      write();
      errors.emplace_back("no error");
    } catch (const std::runtime_error& error) {
      errors.emplace_back(error.what());
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(errors[0].find("File too large"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("File too large"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("chosen.pdf: File too large"), std::string::npos) << errors[2];
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"chosen.pdf"});
  EXPECT_EQ(testing::readBytes(dir.path() / "chosen.pdf"), bytesOf("kept"));
}

// A copy written into a folder on another file system (memory, when the
// temporary folder is on disk) is the same bytes, under the same rule.
TEST(NewCopyTest, ACopyOnAnotherFileSystemIsWrittenTheSameWay) {
  const std::filesystem::path memory = "/dev/shm";
  if (!std::filesystem::is_directory(memory)) GTEST_SKIP() << "no /dev/shm here";
  testing::TempDir dir;
  const auto folder = memory / dir.path().filename();
  std::filesystem::create_directory(folder);
  Bytes bytes(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
  const auto first = writeNewCopy(dir.path() / "contract.pdf", folder, bytes);
  const auto second = writeNewCopy(dir.path() / "contract.pdf", folder, bytesOf("second"));
  EXPECT_EQ(first, folder / "contract (signed).pdf");
  EXPECT_EQ(second, folder / "contract (signed) (1).pdf");
  EXPECT_EQ(testing::readBytes(first), bytes);
  EXPECT_EQ(testing::readBytes(second), bytesOf("second"));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// A folder this user may not write to: a clear error and nothing created.
// (The superuser writes anywhere, so there it shows nothing.)
TEST(NewCopyTest, AFolderThatCannotBeWrittenIsSaidSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
  testing::TempDir dir;
  const auto folder = dir.path() / "locked";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  try {
    (void)writeNewCopy(dir.path() / "contract.pdf", folder, bytesOf("x"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos)
        << error.what();
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace velmora::files
