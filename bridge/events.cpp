#include "bridge/events.h"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "base/unicode_alnum.h"
#include "bridge/arguments.h"
#include "bridge/json.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

// Listener ids are never reused within a process, across buses too.
std::atomic<uint32_t> next_listener_id{0};

// Read in both directions, by parse_json from text to kind and by kind_name from kind to text. A
// Kind without a row here would be written as an empty string and refused when parsed.
constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> kKindNames = {{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

// Decides both whether parse_json demands a label and whether to_json writes one, so the two stay
// in step. A label sent along with Any or App is ignored.
bool has_label(EventTarget::Kind kind) {
  return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App;
}

std::string_view kind_name(EventTarget::Kind kind) {
  for (const auto& [name, k] : kKindNames) {
    if (k == kind) return name;
  }
  return {};
}

// Decodes one UTF-8 sequence at `pos` and advances it; nullopt for malformed input
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view text, size_t& pos) {
  // The cast keeps bytes from 0x80 up from becoming negative where char is signed, which would
  // upset the comparisons below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length;
  char32_t cp;
  // The smallest code point that needs a sequence of this length. C0 AF, for example, decodes to
  // 0x2F, which is below 0x80 and so refused as overlong.
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
    return std::nullopt;
  }
  // Checked before the loop, so a sequence cut off by the end of the text is not read past it.
  if (text.size() - pos < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts as 0x03, and (0x03 << 6) | 0x29 gives
    // 0xE9.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

// Selection of listener targets by an emit target (kind Any is handled by the caller).
bool selects(const EventTarget& emit_target, const EventTarget& listener) {
  using Kind = EventTarget::Kind;
  if (emit_target.kind == Kind::App) return listener.kind == Kind::App;
  if (listener.kind == Kind::Any || listener.kind == Kind::App) return false;
  // Both sides carry a label from here on. With equal labels, AnyLabel on either side matches,
  // otherwise the kinds must agree: a Window target labelled "main" selects Window and AnyLabel
  // listeners labelled "main", but not a Webview one.
  if (listener.label != emit_target.label) return false;
  return emit_target.kind == Kind::AnyLabel || listener.kind == Kind::AnyLabel ||
         listener.kind == emit_target.kind;
}

std::string serialise(const nlohmann::ordered_json& value) {
  return dump_json(value);  // throws for strings that are not UTF-8
}

Error invalid_name_error(std::string_view name) {
  return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
              std::string(name));
}

}  // namespace

// Goes by code point rather than by byte, so a multi-byte letter is judged whole; malformed UTF-8
// anywhere makes the name invalid.
bool is_valid_event_name(std::string_view name) {
  size_t pos = 0;
  while (pos < name.size()) {
    auto cp = next_code_point(name, pos);
    if (!cp) return false;
    bool sign = *cp == '-' || *cp == '/' || *cp == ':' || *cp == '_';
    if (!sign && !is_unicode_alphanumeric(*cp)) return false;
  }
  return true;
}

Result<EventTarget> EventTarget::parse_json(const nlohmann::json& value) {
  if (!value.is_object())
    return fail("type must be object, but is " + std::string(value.type_name()));
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return fail("missing field `kind`");
  if (!kind_it->is_string()) {
    return fail("field `kind` must be a string, but is " + std::string(kind_it->type_name()));
  }
  const auto& kind_text = kind_it->get_ref<const std::string&>();
  EventTarget target;
  // Needed because an unmatched text would otherwise leave the target at its default kind, Any,
  // which addresses every listener.
  bool known = false;
  for (const auto& [name, kind] : kKindNames) {
    if (name == kind_text) target.kind = kind, known = true;
  }
  if (!known) {
    return fail("unknown variant `" + kind_text +
                "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                "`WebviewWindow`");
  }
  if (has_label(target.kind)) {
    auto label_it = value.find("label");
    if (label_it == value.end()) return fail("missing field `label`");
    if (!label_it->is_string()) {
      return fail("field `label` must be a string, but is " + std::string(label_it->type_name()));
    }
    target.label = label_it->get<std::string>();
  }
  return target;
}

nlohmann::ordered_json EventTarget::to_json() const {
  nlohmann::ordered_json json;
  json["kind"] = kind_name(kind);
  if (has_label(kind)) json["label"] = label;
  return json;
}

Result<uint32_t> EventBus::listen(const std::string& webview_label, DocumentToken document,
                                  const std::string& name, const EventTarget& target,
                                  uint32_t handler_id) {
  if (!is_valid_event_name(name)) return invalid_name_error(name);
  uint32_t id = next_listener_id.fetch_add(1);
  std::string target_json;
  try {
    target_json = serialise(target.to_json());
  } catch (const nlohmann::json::exception& e) {
    return fail(json_error_message(e));
  }
  auto ran = host_.eval(webview_label, document, listen_script(name, id, target_json, handler_id));
  if (!ran) return ran.error();
  const DocumentToken current = host_.document(webview_label);
  std::lock_guard lock(page_mutex_);
  auto& by_name = page_listeners_[webview_label];
  // Listeners of documents the web view no longer shows can never be heard
  // again. The listening one is kept even when it is not (or not yet) known
  // as current: a late listen of an old document must not prune a newer one's.
  for (auto it = by_name.begin(); it != by_name.end();) {
    std::erase_if(it->second, [&](const auto& entry) {
      return entry.second.document != current && entry.second.document != document;
    });
    it = it->second.empty() ? by_name.erase(it) : std::next(it);
  }
  by_name[name].emplace(id, PageListener{target, document});
  return id;
}

void EventBus::unlisten(std::string_view name, uint32_t id) {
  {
    std::lock_guard lock(page_mutex_);
    for (auto& [label, by_name] : page_listeners_) {
      auto it = by_name.find(name);
      if (it == by_name.end()) continue;
      it->second.erase(id);
      // Only the entry for this event name is dropped; the web view's own entry stays, even when
      // it is empty.
      if (it->second.empty()) by_name.erase(it);
    }
  }
  std::lock_guard lock(internal_mutex_);
  // Name and id must both match. A handler already collected into a waiting delivery still runs,
  // because the delivery shares ownership of it.
  std::erase_if(internal_listeners_,
                [&](const InternalListener& l) { return l.id == id && l.name == name; });
}

uint32_t EventBus::listen_internal(std::string name, EventTarget target, Handler handler) {
  uint32_t id = next_listener_id.fetch_add(1);
  std::lock_guard lock(internal_mutex_);
  internal_listeners_.push_back({id, std::move(name), std::move(target),
                                 std::make_shared<const Handler>(std::move(handler))});
  return id;
}

Result<void> EventBus::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // A null filter lets every listener through.
  return emit_filtered(name, payload, nullptr);
}

Result<void> EventBus::emit_to(const EventTarget& target, std::string_view name,
                               const nlohmann::ordered_json& payload) {
  // selects() has no case for an emit target of kind Any, so it must not get that far.
  if (target.kind == EventTarget::Kind::Any) return emit(name, payload);
  return emit_filtered(name, payload, [&](const EventTarget& listener) {
    // selects() turns down listeners of kind Any, so they are let in here.
    return listener.kind == EventTarget::Kind::Any || selects(target, listener);
  });
}

Result<void> EventBus::emit_to_window(std::string_view window_label, std::string_view name,
                                      const nlohmann::ordered_json& payload) {
  using Kind = EventTarget::Kind;
  // Not the same as emit_to with a Window target: WebviewWindow listeners are included and
  // AnyLabel ones are left out.
  return emit_filtered(name, payload, [&](const EventTarget& listener) {
    return listener.kind == Kind::Any ||
           ((listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
            listener.label == window_label);
  });
}

Result<void> EventBus::emit_to_webview(std::string_view webview_label, std::string_view name,
                                       const nlohmann::ordered_json& payload) {
  using Kind = EventTarget::Kind;
  // WebviewWindow counts as a window and as a web view, so such a listener labelled "main" hears
  // both this and emit_to_window for "main".
  return emit_filtered(name, payload, [&](const EventTarget& listener) {
    return listener.kind == Kind::Any ||
           ((listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow) &&
            listener.label == webview_label);
  });
}

std::vector<std::pair<std::string, DocumentToken>> EventBus::current_documents() const {
  std::vector<std::pair<std::string, DocumentToken>> documents;
  for (auto& label : host_.webview_labels()) {
    DocumentToken document = host_.document(label);
    documents.emplace_back(std::move(label), document);
  }
  return documents;
}

bool EventBus::has_page_listener(std::string_view name, std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  auto documents = current_documents();
  std::lock_guard lock(page_mutex_);
  for (const auto& [label, document] : documents) {
    auto webview = page_listeners_.find(label);
    if (webview == page_listeners_.end()) continue;
    auto it = webview->second.find(name);
    if (it == webview->second.end()) continue;
    for (const auto& [id, listener] : it->second) {
      const EventTarget& target = listener.target;
      if (listener.document == document &&
          (target.kind == Kind::Window || target.kind == Kind::WebviewWindow) &&
          target.label == window_label) {
        return true;
      }
    }
  }
  return false;
}

Result<void> EventBus::emit_filtered(std::string_view name, const nlohmann::ordered_json& payload,
                                     const Filter& filter) {
  if (!is_valid_event_name(name)) return invalid_name_error(name);
  std::string payload_json;
  try {
    payload_json = serialise(payload);
  } catch (const nlohmann::json::exception& e) {
    return fail(json_error_message(e));
  }

  // Only web views that still exist are addressed (stale entries of a closed
  // one must not make every later emit fail), and in each only the document
  // that registered listeners: a later document hears nothing of them.
  struct Delivery {
    std::string label;
    DocumentToken document;
    std::string call;
  };
  std::vector<Delivery> deliveries;
  {
    auto documents = current_documents();
    std::lock_guard lock(page_mutex_);
    for (const auto& [label, document] : documents) {
      auto webview = page_listeners_.find(label);
      if (webview == page_listeners_.end()) continue;
      auto listeners = webview->second.find(name);
      if (listeners == webview->second.end()) continue;
      bool listening = false;
      std::vector<uint32_t> ids;
      for (const auto& [id, listener] : listeners->second) {
        if (listener.document != document) continue;
        listening = true;
        if (!filter || filter(listener.target)) ids.push_back(id);
      }
      if (listening) deliveries.push_back({label, document, event_call(name, payload_json, ids)});
    }
  }
  for (auto& delivery : deliveries) {
    auto ran = host_.call(delivery.label, delivery.document, std::move(delivery.call));
    if (!ran) return ran.error();
  }

  deliver_internal(Event{std::string(name), std::move(payload_json)}, filter);
  return {};
}

// Queues the event with the handlers that match now, then drains the queue unless another call is
// already doing so. If a handler of event 1 emits event 2, the inner call only queues it and
// returns; the outer loop first finishes the handlers of event 1 and then runs those of event 2.
void EventBus::deliver_internal(Event event, const Filter& filter) {
  {
    std::lock_guard lock(internal_mutex_);
    PendingDelivery delivery{{}, std::move(event)};
    for (const auto& listener : internal_listeners_) {
      if (listener.name == delivery.event.name && (!filter || filter(listener.target))) {
        delivery.handlers.push_back(listener.handler);
      }
    }
    if (delivery.handlers.empty()) return;
    pending_.push_back(std::move(delivery));
    // A delivery already running (on this thread or another) will make this one next.
    if (delivering_) return;
    delivering_ = true;
  }
  for (;;) {
    PendingDelivery delivery;
    {
      std::lock_guard lock(internal_mutex_);
      if (pending_.empty()) {
        // Cleared under the same lock as the empty check, so a delivery queued by another thread
        // is either found by this loop or sees the flag down and starts its own.
        delivering_ = false;
        return;
      }
      delivery = std::move(pending_.front());
      pending_.pop_front();
    }
    // Runs unlocked, so a handler may itself emit, listen or unlisten. An exception escaping here
    // would leave delivering_ set, and later deliveries would be queued but never run.
    for (const auto& handler : delivery.handlers) (*handler)(delivery.event);
  }
}

}  // namespace talmo
