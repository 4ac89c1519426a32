/*
 * Checks that calls and scripts handed to PageDeliveries reach the right view in order, joined
 * into batches. A test hands work in, which posts to TurnedLoop, and turn() then runs what was
 * posted. While it runs, the fixture's lambda finds a view for each label and document, and
 * RecordingView writes down what arrives. Nothing runs by itself, so a test must turn the loop
 * before it looks at the views, except after promptly(), which delivers without a turn.
 */
#include "app/page_deliveries.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bridge/page_calls.h"

namespace talmo {
namespace {

// A main loop that runs posted work only when the test turns it.
class TurnedLoop : public platform::App {
 public:
  void turn() {
    // The queue is taken out before it runs, so work posted by running work lands in queue_ and
    // waits for the next turn instead of changing the deque under the loop.
    auto work = std::move(queue_);
    for (auto& w : work) w();
  }
  // Counts posts still waiting, which lets a test tell one post for many calls from one post for
  // each.
  size_t queued() const { return queue_.size(); }

  void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  bool is_main_thread() const override { return true; }
  int run(platform::AppDelegate&, int, char**) override { return 0; }
  void exit(int) override {}
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds,
                                               std::function<void()>) override {
    // No timer exists here and the callback is dropped, so nothing that waits for a timer would
    // ever happen in these tests.
    return nullptr;
  }
  Result<std::unique_ptr<platform::Window>> create_window(const platform::WindowOptions&,
                                                          platform::WindowDelegate&) override {
    return fail("no windows here");
  }
  void set_menu(const std::vector<platform::MenuEntry>&, platform::MenuDelegate&) override {}
  void hide_windows() override {}
  std::vector<platform::Monitor> monitors() const override { return {}; }
  std::optional<platform::Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<platform::Point> cursor_position() const override { return std::nullopt; }
  Result<platform::DecodedImage> decode_image(const Bytes&, platform::ImageFormat,
                                              uint64_t) const override {
    return fail("no images here");
  }

 private:
  std::deque<std::function<void()>> queue_;
};

// Writes down what reaches the page: "script:<text>" or "calls:<batch>", and
// the documents they were meant for.
class RecordingView : public platform::WebView {
 public:
  // The two vectors run in parallel: documents[i] is the document received[i] was sent to, so
  // whatever records a delivery must push to both.
  std::vector<std::string> received;
  std::vector<uint64_t> documents;

  void evaluate_in(DocumentToken document, const std::string& script) override {
    received.push_back("script:" + script);
    documents.push_back(document.value());
  }
  void call_function(DocumentToken document, std::string_view body, std::string_view argument_name,
                     const std::string& argument) override {
    // These are EXPECTs, so a wrong body or argument name fails the test but the batch is still
    // recorded and compared.
    EXPECT_EQ(body, kDeliverBody);
    EXPECT_EQ(argument_name, kDeliverArgument);
    received.push_back("calls:" + argument);
    documents.push_back(document.value());
  }
  void navigate(const std::string&) override {}
  void reload() override {}
  std::string uri() const override { return {}; }
  void evaluate_async(const std::string&, std::function<void(Result<std::string>)>) override {}
  void execute_editing_command(platform::EditingCommand) override {}
  void print() override {}
  platform::Bounds bounds() const override { return {}; }
};

// Member order matters: deliveries is built last and destroyed first, because it is given the loop
// and a lambda that reaches the views and main_document through this.
struct Deliveries : ::testing::Test {
  TurnedLoop loop;
  RecordingView main_view, other_view;
  // The document the main view shows now. The lambda reads it afresh at each lookup, so a test
  // moves the page on by assigning to it.
  DocumentToken main_document{1};
  PageDeliveries deliveries{loop, [this](const std::string& label, DocumentToken document) {
                              if (label == "main" && document == main_document) return &main_view;
                              if (label == "other" && document == DocumentToken(1))
                                return &other_view;
                              // The cast gives every return the same type, RecordingView*, which
                              // the lambda's deduced return type requires; a bare nullptr would
                              // not compile.
                              return static_cast<RecordingView*>(nullptr);
                            }};
  static std::string calls(std::vector<std::string> texts) { return "calls:" + call_batch(texts); }
};

TEST_F(Deliveries, ATurnsCallsGoAsOneBatchPerViewAndScriptsKeepTheirPlace) {
  deliveries.call("main", DocumentToken(1), "1");
  // This call falls between two for main, yet "1" and "2" still share a batch, because batches are
  // kept per view. The script closes main's open batch, so "3" starts another.
  deliveries.call("other", DocumentToken(1), "9");
  deliveries.call("main", DocumentToken(1), "2");
  deliveries.script("main", DocumentToken(1), "s()");
  deliveries.call("main", DocumentToken(1), "3");
  EXPECT_TRUE(main_view.received.empty());  // nothing before the loop turns
  EXPECT_EQ(loop.queued(), 1u);             // one turn for everything handed in
  loop.turn();
  EXPECT_EQ(main_view.received,
            (std::vector<std::string>{calls({"1", "2"}), "script:s()", calls({"3"})}));
  EXPECT_EQ(other_view.received, (std::vector<std::string>{calls({"9"})}));
  // One entry per delivery, not per call: batch, script, batch.
  EXPECT_EQ(main_view.documents, (std::vector<uint64_t>{1, 1, 1}));

  deliveries.call("main", DocumentToken(1), "4");  // a later turn is a later batch
  loop.turn();
  EXPECT_EQ(main_view.received.back(), calls({"4"}));
}

// After a stall a turn may bring more than a page's string holds: a batch
// past the limit goes at once, and the order stays.
TEST_F(Deliveries, ATurnPastTheBatchLimitGoesInSeveralBatches) {
  // Four calls of this size come to the limit and the fifth passes it, so "a" to "e" go together
  // and "f" goes alone. The limit is therefore the point at which a batch is sent, not a ceiling
  // on its size.
  const size_t quarter = PageDeliveries::kMaxBatchBytes / 4;
  std::vector<std::string> sent;
  // A different letter for each call makes a swapped or lost one show in the comparison.
  for (char c = 'a'; c <= 'f'; ++c) {
    sent.push_back(std::string(quarter, c));
    deliveries.call("main", DocumentToken(1), sent.back());
  }
  loop.turn();
  // The fifth call takes the first batch past the limit.
  EXPECT_EQ(main_view.received, (std::vector<std::string>{
                                    calls({sent.begin(), sent.begin() + 5}),
                                    calls({sent.begin() + 5, sent.end()}),
                                }));
}

TEST_F(Deliveries, WhatWasMeantForAnotherDocumentOrAGoneViewIsDropped) {
  // Document 1 is still the current one here, so dropping this call depends on the lookup being
  // made during the turn, not when the call is handed in.
  deliveries.call("main", DocumentToken(1), "old");
  deliveries.script("gone", DocumentToken(1), "s()");
  main_document = DocumentToken(2);  // the page moved on before the turn
  deliveries.call("main", DocumentToken(2), "new");
  loop.turn();
  EXPECT_EQ(main_view.received, (std::vector<std::string>{calls({"new"})}));
  EXPECT_EQ(main_view.documents, (std::vector<uint64_t>{2}));
}

TEST_F(Deliveries, PromptlyDeliversWhenItsWorkReturnsWithoutATurn) {
  deliveries.promptly([&] {
    deliveries.call("main", DocumentToken(1), "1");
    deliveries.call("main", DocumentToken(1), "2");
    EXPECT_TRUE(main_view.received.empty());
  });
  EXPECT_EQ(main_view.received, (std::vector<std::string>{calls({"1", "2"})}));
  // No post is left behind, so a later turn has nothing to deliver a second time.
  EXPECT_EQ(loop.queued(), 0u);

  deliveries.call("main", DocumentToken(1), "3");  // outside promptly: the next turn again
  EXPECT_EQ(loop.queued(), 1u);
}

}  // namespace
}  // namespace talmo
