// The main-thread check: the process's first thread until the loop's owner
// marks its own; debug builds stop at a main-thread entry point reached from
// any other, with a fault report naming the place.
#include "base/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace talmo {
namespace {

bool on_main_from_another_thread() {
  bool answer = true;
  std::thread([&] { answer = on_main_thread(); }).join();
  return answer;
}

TEST(MainThread, IsTheFirstThreadUntilOneIsMarked) {
  EXPECT_TRUE(on_main_thread());
  EXPECT_FALSE(on_main_from_another_thread());
  TALMO_ASSERT_MAIN_THREAD();  // passes here
}

// Earlier tests may have left threads running: the child re-executes.
struct MainThreadDeathTest : ::testing::Test {
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out of this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(MainThreadDeathTest, AnotherThreadIsReportedWhereItCalledAndStops) {
  EXPECT_DEATH(std::thread([] { TALMO_ASSERT_MAIN_THREAD(); }).join(),
               "faulted at .*main_thread_test.cpp:[0-9]+:[0-9]+:.main-thread-only code "
               "called from another thread");
}

TEST_F(MainThreadDeathTest, OnceAnotherThreadIsMarkedTheFirstIsNoLongerMain) {
  EXPECT_DEATH(
      {
        std::thread([] { mark_main_thread(); }).join();
        TALMO_ASSERT_MAIN_THREAD();
      },
      "main-thread-only code called from another thread");
}

}  // namespace
}  // namespace talmo
