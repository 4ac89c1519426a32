// Replays the fuzz corpora (seed inputs and the reproducers of every fault
// the fuzzers found) through the fuzz harnesses, which check their own
// invariants and abort on a violation.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declares one harness with C linkage, so TALMO_HARNESS(url) yields talmo_fuzz_url. A new harness
// needs a line here and a row in the table of the test.
#define TALMO_HARNESS(name) extern "C" int talmo_fuzz_##name(const uint8_t*, size_t);
TALMO_HARNESS(arguments)
TALMO_HARNESS(asset)
TALMO_HARNESS(events)
TALMO_HARNESS(json)
TALMO_HARNESS(plugin_sections)
TALMO_HARNESS(post_message)
TALMO_HARNESS(scheme_request)
TALMO_HARNESS(url)
TALMO_HARNESS(window_entry)
#undef TALMO_HARNESS

namespace talmo {
namespace {

using Harness = int (*)(const uint8_t*, size_t);

TEST(FuzzCorpus, EveryKeptInputPassesItsHarness) {
  const std::pair<const char*, Harness> harnesses[] = {
      {"arguments", talmo_fuzz_arguments},
      {"asset", talmo_fuzz_asset},
      {"events", talmo_fuzz_events},
      {"json", talmo_fuzz_json},
      {"plugin_sections", talmo_fuzz_plugin_sections},
      {"post_message", talmo_fuzz_post_message},
      {"scheme_request", talmo_fuzz_scheme_request},
      {"url", talmo_fuzz_url},
      {"window_entry", talmo_fuzz_window_entry},
  };
  for (const auto& [name, harness] : harnesses) {
    // The name in the table doubles as the name of the corpus directory.
    const std::filesystem::path dir = std::filesystem::path(TALMO_FUZZ_CORPUS_DIR) / name;
    // Stops the test here, because iterating over a missing directory would throw.
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t replayed = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      // The empty braces are the end-of-stream iterator, so the whole file is read; binary mode
      // keeps its bytes unchanged.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      SCOPED_TRACE(file.path().string());
      EXPECT_EQ(harness(bytes.data(), bytes.size()), 0);
      ++replayed;
    }
    // An empty directory would otherwise pass without having tested anything.
    EXPECT_GT(replayed, 0u) << name;
  }
}

}  // namespace
}  // namespace talmo
