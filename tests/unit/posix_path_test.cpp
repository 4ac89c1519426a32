/*
 * Checks the path functions by exact result: the single-path ones row by row from a table, then
 * basename with a suffix, join and resolve, and last the limits of check_path. They work on the
 * text alone, and resolve is given the current directory as an argument, so no test depends on the
 * files or directory of the machine.
 */
#include "base/posix_path.h"

#include <gtest/gtest.h>

namespace talmo::posix_path {
namespace {

// One path with the result expected from each function. The views refer to string literals, which
// live as long as the program.
struct Case {
  std::string_view path;
  std::string_view normalized, dir, base, ext;
};

TEST(PosixPath, SingleArgumentOperations) {
  // normalize folds repeated slashes, keeps one trailing slash, and drops ".." at the root but not
  // at the start of a relative path. dirname and basename do not normalise first: "./a/./b/../c"
  // has the directory "./a/./b/..". A leading dot does not start an extension, so ".profile" has
  // none, while "a." has ".".
  const Case cases[] = {
      // path            normalize       dirname   basename  extname
      {"", ".", ".", "", ""},
      {"/", "/", "/", "/", ""},
      {"//", "/", "/", "/", ""},
      {"a", "a", ".", "a", ""},
      {"a/", "a/", ".", "a", ""},
      {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a//b///", "/a/b/", "/a", "b", ""},
      {"a//b", "a/b", "a", "b", ""},
      {"./a/./b/../c", "a/c", "./a/./b/..", "c", ""},
      {"../../a", "../../a", "../..", "a", ""},
      {"a/../..", "..", "a/..", "..", ""},
      {"a/..", ".", "a", "..", ""},
      {"a/../", "./", "a", "..", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"/..", "/", "/", "..", ""},
      {".profile", ".profile", ".", ".profile", ""},
      {"a.tar.gz", "a.tar.gz", ".", "a.tar.gz", ".gz"},
      {"a.", "a.", ".", "a.", "."},
      {"dir.d/file", "dir.d/file", "dir.d", "file", ""},
      {"/x/.hidden.md/", "/x/.hidden.md/", "/x", ".hidden.md", ".md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(normalize(c.path), c.normalized);
    EXPECT_EQ(dirname(c.path), c.dir);
    EXPECT_EQ(basename(c.path), c.base);
    EXPECT_EQ(extname(c.path), c.ext);
    EXPECT_EQ(is_absolute(c.path), c.path.starts_with('/'));
  }
}

TEST(PosixPath, BasenameDropsAMatchingSuffixButNeverAllOfIt) {
  EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(basename("/a/b.txt", ".md"), "b.txt");
  // The suffix is the whole name here, so it stays; dropping it would leave nothing.
  EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");
  // The trailing slash goes first, then the suffix, which needs no dot: "b.txt" without "txt" is
  // "b.".
  EXPECT_EQ(basename("/a/b.txt/", "txt"), "b.");
}

TEST(PosixPath, JoinAndResolve) {
  EXPECT_EQ(join({}), ".");
  EXPECT_EQ(join({"", ""}), ".");
  // The parts are joined to "/a/b/../c" and then normalised. Empty parts are skipped, and if
  // nothing is left the result is ".".
  EXPECT_EQ(join({"/a", "b/", "../c"}), "/a/c");
  EXPECT_EQ(join({"a", "/b"}), "a/b");  // joining never restarts at an absolute part
  EXPECT_EQ(join({"a", ""}), "a");
  EXPECT_EQ(join({"a/", "b/"}), "a/b/");

  EXPECT_EQ(resolve({}, "/cwd"), "/cwd");
  // Unlike join, resolve drops a trailing slash.
  EXPECT_EQ(resolve({"a", "b/"}, "/cwd"), "/cwd/a/b");
  EXPECT_EQ(resolve({"/x", "a", "/y", "b"}, "/cwd"), "/y/b");  // the last absolute part wins
  // Two steps up from /x go past the root and stop there.
  EXPECT_EQ(resolve({"/x", "", "../.."}, "/cwd"), "/");
  EXPECT_EQ(resolve({"", ""}, "/"), "/");
}

}  // namespace
}  // namespace talmo::posix_path

namespace talmo {
namespace {

// One limit for every path a page hands over, text or file name.
TEST(PosixPath, CheckPathBoundsLengthAndRefusesNul) {
  using posix_path::check_path;
  using posix_path::kMaxPathBytes;
  EXPECT_TRUE(check_path(""));
  // A path of exactly the limit passes, one byte more does not.
  EXPECT_TRUE(check_path(std::string(kMaxPathBytes, 'a')));
  const auto too_long = check_path(std::string(kMaxPathBytes + 1, 'a'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "path is longer than 4096 bytes");
  // The length is given because a plain literal would end at the NUL, leaving only "a".
  const auto nul = check_path(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "path contains a NUL character");
}

}  // namespace
}  // namespace talmo
