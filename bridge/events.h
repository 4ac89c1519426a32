#pragma once
// Named notifications with a JSON payload, delivered to listeners in pages
// (registered through the event commands) and to the shell's own modules.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/page_host.h"

namespace talmo {

// Where an event goes, or which events a listener wants.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // only for AnyLabel, Window, Webview and WebviewWindow

  // {"kind": "...", "label": "..."}; fails on a missing or unknown kind and a missing label.
  static Result<EventTarget> parse_json(const nlohmann::json& value);
  nlohmann::ordered_json to_json() const;
  bool operator==(const EventTarget&) const = default;
};

// Every character a Unicode letter or digit, or one of - / : _ (the empty name passes).
bool is_valid_event_name(std::string_view name);

// What an internal listener receives.
struct Event {
  std::string name;
  std::string payload;  // JSON text
};

class EventBus {
 public:
  using Handler = std::function<void(const Event&)>;

  explicit EventBus(PageHost& host) : host_(host) {}

  // Registers a page listener of the document `document` of `webview_label`:
  // first in that page (which keeps target and handler callback id), then in
  // the listener table. Answers the new listener id; when the page cannot be
  // reached the table is unchanged. A listener is heard only by its own
  // document: once the web view shows another, its events are dropped.
  Result<uint32_t> listen(const std::string& webview_label, DocumentToken document,
                          const std::string& name, const EventTarget& target, uint32_t handler_id);
  // Removes the listener `id` of event `name`, in every web view and among the
  // internal listeners. Pages are not told.
  void unlisten(std::string_view name, uint32_t id);
  // A listener inside the shell, called after page delivery. Handlers must not throw.
  uint32_t listen_internal(std::string name, EventTarget target, Handler handler);

  // Every listener of the event.
  Result<void> emit(std::string_view name, const nlohmann::ordered_json& payload);
  // The listeners of kind Any and those the target selects.
  Result<void> emit_to(const EventTarget& target, std::string_view name,
                       const nlohmann::ordered_json& payload);
  // Window events: kind Any, or Window / WebviewWindow with that label.
  Result<void> emit_to_window(std::string_view window_label, std::string_view name,
                              const nlohmann::ordered_json& payload);
  // Web-view events: kind Any, or Webview / WebviewWindow with that label.
  Result<void> emit_to_webview(std::string_view webview_label, std::string_view name,
                               const nlohmann::ordered_json& payload);

  // Whether a page, in the document its web view shows, listens to the event
  // with kind Window or WebviewWindow and this label.
  bool has_page_listener(std::string_view name, std::string_view window_label) const;

 private:
  using Filter = std::function<bool(const EventTarget& listener)>;
  struct InternalListener {
    uint32_t id;
    std::string name;
    EventTarget target;
    std::shared_ptr<const Handler> handler;
  };
  struct PendingDelivery {
    std::vector<std::shared_ptr<const Handler>> handlers;
    Event event;
  };

  Result<void> emit_filtered(std::string_view name, const nlohmann::ordered_json& payload,
                             const Filter& filter);
  // The web views that exist, in creation order, and the document each shows;
  // read before the listener table is locked.
  std::vector<std::pair<std::string, DocumentToken>> current_documents() const;
  void deliver_internal(Event event, const Filter& filter);

  PageHost& host_;

  struct PageListener {
    EventTarget target;
    DocumentToken document;
  };
  // web-view label -> event name -> listener id -> target and document
  using ListenersById = std::map<uint32_t, PageListener>;
  using ListenersByName = std::map<std::string, ListenersById, std::less<>>;
  mutable std::mutex page_mutex_;
  std::map<std::string, ListenersByName, std::less<>> page_listeners_;

  std::mutex internal_mutex_;
  std::vector<InternalListener> internal_listeners_;
  // Internal deliveries wait here while another one is running, so a handler
  // that emits sees its own call finish first.
  std::deque<PendingDelivery> pending_;
  bool delivering_ = false;
};

}  // namespace talmo
