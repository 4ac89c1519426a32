#pragma once
// Scheme requests whose command is still running. When a document's fetch is
// cut off (the engine stops a page's loads as it starts replacing the page),
// the transport script sends the same request again by postMessage. Running
// the command a second time would repeat its effects; instead the resend is
// matched to the running request, whose answer then also goes the postMessage
// way, as a script that runs the page's callback.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "base/document_token.h"

namespace talmo {

class InFlightRequests {
 public:
  struct Key {
    std::string webview_label;
    DocumentToken document;  // a resend comes from the same document
    std::string origin;      // scheme requests: the Origin header; resends: the frame's origin
    uint32_t callback = 0;
    uint32_t error = 0;
    auto operator<=>(const Key&) const = default;
  };

  // Held by the scheme request's responder: the request counts as running
  // until finish() is called or the ticket is destroyed (the request was
  // dropped unanswered).
  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    // Ends the request; true when a resend asked for the answer by script.
    bool finish();

   private:
    friend class InFlightRequests;
    struct Shared;
    Ticket(std::shared_ptr<Shared> shared, Key key)
        : shared_(std::move(shared)), key_(std::move(key)) {}
    std::shared_ptr<Shared> shared_;
    Key key_;
    bool redirected_ = false;  // guarded by shared_->mutex
    bool finished_ = false;
  };

  InFlightRequests();
  std::shared_ptr<Ticket> track(Key key);
  // A resend of a running request: marks it and returns true; the caller then
  // drops the resend. False when no such request is running.
  bool redirect(const Key& key);

 private:
  std::shared_ptr<Ticket::Shared> shared_;
};

}  // namespace talmo
