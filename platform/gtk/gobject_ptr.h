#pragma once
// RAII owners for GLib objects and allocations, and typed signal connections.

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace talmo::platform::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns.
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }
  // Takes over a new object whose reference may still be floating (widgets).
  static GObjectPtr sink(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Frees with the GLib function that goes with the allocation.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;

using GCharPtr = GOwned<char, g_free>;
using GStrvPtr = GOwned<char*, g_strfreev>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;

// A GError out-parameter that owns what it receives: pass `error.out()`.
class GErrorSlot {
 public:
  GError** out() { return &error_; }
  ~GErrorSlot() { g_clear_error(&error_); }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

// A handler connected to a signal; destroying it disconnects the handler,
// unless the object went first (which disconnected it already).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : id_(id), object_(new GWeakRef) {
    g_weak_ref_init(object_.get(), instance);
  }
  SignalConnection(SignalConnection&& other) noexcept = default;
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    disconnect();
    id_ = std::exchange(other.id_, 0);
    object_ = std::move(other.object_);
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  // Leaves the handler connected for as long as the object lives.
  void keep_for_object_life() {
    if (object_) g_weak_ref_clear(object_.get());
    object_.reset();
    id_ = 0;
  }

  void disconnect() {
    if (!object_) return;
    if (GObject* object = static_cast<GObject*>(g_weak_ref_get(object_.get()))) {
      g_signal_handler_disconnect(object, id_);
      g_object_unref(object);
    }
    g_weak_ref_clear(object_.get());
    object_.reset();
    id_ = 0;
  }

 private:
  gulong id_ = 0;
  std::unique_ptr<GWeakRef> object_;
};

// A main-loop source (a GLib source id) removed with its owner.
class SourceTag {
 public:
  SourceTag() = default;
  explicit SourceTag(guint id) : id_(id) {}
  SourceTag(SourceTag&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceTag& operator=(SourceTag&& other) noexcept {
    std::swap(id_, other.id_);
    return *this;
  }
  ~SourceTag() {
    if (id_) g_source_remove(id_);
  }

 private:
  guint id_ = 0;
};

namespace detail {

template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...) const> {
  static constexpr guint kArguments = sizeof...(Args);
  template <class Handler>
  static R call(Args... args, gpointer handler) {
    return (*static_cast<Handler*>(handler))(args...);
  }
};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...)> : CallableTraits<R (C::*)(Args...) const> {};

// Whether `signal` exists on the instance's type and passes `arguments`
// arguments to a handler (the instance included, the user data not).
inline bool signal_passes(gpointer instance, const char* signal, guint arguments) {
  guint id = 0;
  GQuark detail = 0;
  if (!g_signal_parse_name(signal, G_TYPE_FROM_INSTANCE(instance), &id, &detail, TRUE))
    return false;
  GSignalQuery query;
  g_signal_query(id, &query);
  return query.n_params + 1 == arguments;
}

}  // namespace detail

// Connects `handler`, a callable taking the signal's C arguments (the
// instance first, without the user data) and returning its C result; a
// handler whose argument count does not match the signal's is refused
// loudly. The signal owns the handler; the returned connection may disconnect it.
template <class Instance, class Handler>
[[nodiscard]] SignalConnection connect_signal(Instance* instance, const char* signal,
                                              Handler handler) {
  using Traits = detail::CallableTraits<Handler>;
  if (!detail::signal_passes(instance, signal, Traits::kArguments)) {
    g_critical("no signal `%s` passing %u arguments", signal, Traits::kArguments);
    return {};
  }
  // The one cast from a typed handler to GLib's untyped callback: the
  // trampoline's parameters are the handler's own, plus the user data.
  auto* trampoline = &Traits::template call<Handler>;
  gulong id = g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(trampoline), new Handler(std::move(handler)),
      +[](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags(0));
  return SignalConnection(instance, id);
}

// connect_signal for handlers as long-lived as the object itself.
template <class Instance, class Handler>
void connect_for_life(Instance* instance, const char* signal, Handler handler) {
  SignalConnection connection = connect_signal(instance, signal, std::move(handler));
  connection.keep_for_object_life();
}

}  // namespace talmo::platform::gtk
