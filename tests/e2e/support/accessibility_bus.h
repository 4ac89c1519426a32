#pragma once
// A screen reader's view of the desktop: an accessibility bus (AT-SPI) of the
// test's own, and the accessible objects the applications on it serve, read
// over the protocol itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/process_tree.h"

typedef struct _GDBusConnection GDBusConnection;

namespace talmo::e2e {

// Roles and states as the protocol numbers them.
enum class Role : uint32_t {
  Filler = 20,
  Frame = 23,
  Menu = 33,
  MenuBar = 34,
  MenuItem = 35,
  Application = 75,
  Entry = 79,
  Heading = 83,
  Link = 88,
  DocumentWeb = 95,
};
inline constexpr uint32_t kStateFocused = 12;

// One accessible object: the bus name that serves it and its object path.
struct Accessible {
  std::string bus, path;
  bool operator==(const Accessible&) const = default;
};

class AccessibilityBus {
 public:
  // Starts the bus as the session's bus launcher would, with the system's
  // accessibility bus configuration, whose registry starts on first use. It
  // listens in a directory of its own: the launcher's socket is one fixed
  // path under the home when the session has no runtime directory, and
  // every other session's launcher takes that path over.
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;

  // Empty once connected; otherwise why not.
  const std::string& error() const { return error_; }
  // For AT_SPI_BUS_ADDRESS, which points applications at it.
  const std::string& address() const { return address_; }

  // The registry's root: every application that registered is a child.
  static Accessible desktop();
  // What the object says; empty or nothing when it is gone or says nothing.
  std::vector<Accessible> children(const Accessible& object) const;
  std::optional<Accessible> parent(const Accessible& object) const;
  std::string name(const Accessible& object) const;
  std::optional<Role> role(const Accessible& object) const;
  bool has_state(const Accessible& object, uint32_t state) const;
  // The process behind the bus name serving the object.
  std::optional<uint32_t> pid(const Accessible& object) const;
  // Bus names whose text contains `part`.
  std::vector<std::string> names_containing(const std::string& part) const;
  // Child object paths below `path` of `bus`, as introspection lists them.
  std::vector<std::string> child_paths(const std::string& bus, const std::string& path) const;

  // The first of `root` and its descendants (depth first, at most `max_depth`
  // below it) that `match` accepts.
  std::optional<Accessible> find(const Accessible& root,
                                 const std::function<bool(const Accessible&)>& match,
                                 int max_depth = 40) const;
  // `root` and all its descendants, depth first.
  std::vector<Accessible> subtree(const Accessible& root, int max_depth = 40) const;

 private:
  TempDir dir_;  // outlives the bus process
  std::unique_ptr<ProcessTree> daemon_;
  GDBusConnection* connection_ = nullptr;
  std::string address_, error_;
};

}  // namespace talmo::e2e
