#pragma once
// The platform layer: everything the shell needs from the windowing system
// and the web engine, behind plain C++ types. Only platform/<backend>/ sees
// native headers. Every call here is made on the main thread unless it says
// otherwise (debug builds of the backend check it); callbacks arrive on the
// main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/appearance.h"
#include "base/bytes.h"
#include "base/document_token.h"
#include "base/headers.h"
#include "base/result.h"

namespace talmo::platform {

// ---- web view ------------------------------------------------------------

// How reading a request body ended: read whole, longer than the limit asked
// for (the rest is never read), or failed.
enum class BodyStatus { Read, TooLarge, Failed };
using BodyDone = std::function<void(BodyStatus, Bytes)>;
// Reads the body, at most `limit` bytes, without holding the main loop;
// `done` is called once, on the main thread.
using BodyReader = std::function<void(size_t limit, BodyDone done)>;

struct SchemeRequest {
  std::string method;
  std::string url;
  Headers headers;
  // The document that sent it, as the engine side labelled it; empty when
  // it came from no document of the main frame.
  DocumentToken document;
  BodyReader read_body;  // nothing is read until it is called
};

// A reader over a body already in memory (it answers at once).
inline BodyReader body_in_memory(Bytes body) {
  return [body = std::move(body)](size_t limit, const BodyDone& done) {
    if (body.size() > limit) return done(BodyStatus::TooLarge, {});
    done(BodyStatus::Read, body);
  };
}

// A response body: bytes, a text as it was written (a JSON answer), or bytes
// shared with their other holder. The engine is handed each as it is, so a
// large answer is never copied on its way out.
using ResponseBody = std::variant<Bytes, std::string, SharedBytes>;

inline std::string_view body_text(const ResponseBody& body) {
  return std::visit(
      [](const auto& held) {
        if constexpr (std::is_same_v<std::decay_t<decltype(held)>, SharedBytes>)
          return std::string_view(reinterpret_cast<const char*>(held->data()), held->size());
        else
          return std::string_view(reinterpret_cast<const char*>(held.data()), held.size());
      },
      body);
}

struct SchemeResponse {
  int status = 200;
  Headers headers;
  ResponseBody body;
  bool network_failure = false;  // ends the request as a failed load instead
};

// Answers one scheme request; callable once, from any thread.
using SchemeReply = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeReply)>;

struct DragReport {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;  // enter and drop
  double x = 0, y = 0;             // web-view coordinates, origin top left
};

using talmo::Rgba;

// Logical pixels: a rectangle and a point.
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  double x = 0, y = 0;
};
// Physical pixels.
struct PixelSize {
  uint32_t width = 0, height = 0;
};
struct PixelPosition {
  int32_t x = 0, y = 0;
};

// A page's request for its user's camera and/or microphone.
struct CaptureRequest {
  bool audio = false;
  bool video = false;
};
// Grants (true) or refuses (false) a capture request, once; dropping it
// unanswered refuses.
using CaptureAnswer = std::function<void(bool allow)>;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // A new document in the main frame, named by `document`: reported before
  // any message or request of that document arrives, and from then on the
  // document that scripts and calls are meant for.
  virtual void on_document_started(DocumentToken document) = 0;
  // A text posted through window.ipc.postMessage by the document `document`,
  // with the URL of the frame that sent it as the engine knows it (never as
  // the page claims it). The text is only valid during the call.
  virtual void on_script_message(DocumentToken document, std::string_view message,
                                 std::string frame_url) = 0;
  // A text was posted that is longer than AppOptions::max_page_message_bytes;
  // the engine side dropped it unread.
  virtual void on_oversized_script_message(DocumentToken document) = 0;
  // A main-frame navigation about to show its document; false cancels it.
  // Navigations of sub-frames (which the engine's policy checks cover too)
  // never come here.
  virtual bool on_navigation(const std::string& url) = 0;
  // A new document replaced the previous one in the main frame.
  virtual void on_document_committed(const std::string& url) = 0;
  virtual void on_load_finished(const std::string& url) = 0;
  // A main-frame load could not be completed (cancelled loads are not
  // reported). The view keeps what it showed; the engine shows no error page.
  virtual void on_load_failed(const std::string& url) = 0;
  // A page asks for camera and/or microphone; the answer may come later.
  virtual void on_capture_request(const CaptureRequest& request, CaptureAnswer answer) = 0;
  virtual void on_drag(const DragReport& report) = 0;
  virtual void on_web_process_terminated() = 0;
};

struct WebViewOptions {
  std::string url;  // first URL
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<Rgba> background;
  bool incognito = false;
  bool javascript_disabled = false;
  bool drag_drop = true;
  // Document-start scripts for the main frame, in order.
  std::vector<std::string> user_scripts;
  // Custom URL schemes answered by the shell for this web view.
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
};

// What the editing entries of a menu do to the page.
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void navigate(const std::string& url) = 0;
  virtual void reload() = 0;
  virtual std::string uri() const = 0;
  // Runs a script in the main frame if it still shows `document` when the
  // script gets there (else nothing happens); the result is dropped.
  virtual void evaluate_in(DocumentToken document, const std::string& script) = 0;
  // Calls a function with body `function_body` in the main frame's document
  // `document`, as evaluate_in runs a script, with one string argument named
  // `argument_name`; the result is dropped. Unlike a script, a body that stays
  // the same is compiled once per document. Calls and scripts for a document
  // reach it in the order they were made.
  virtual void call_function(DocumentToken document, std::string_view function_body,
                             std::string_view argument_name, const std::string& argument) = 0;
  // Runs the body of an async function in the main frame and hands back its
  // result as JSON text (or the exception's text as an error).
  virtual void evaluate_async(const std::string& function_body,
                              std::function<void(Result<std::string>)> done) = 0;
  virtual void execute_editing_command(EditingCommand command) = 0;
  virtual void print() = 0;
  // Position and size inside the window, in logical pixels.
  virtual Bounds bounds() const = 0;
};

// ---- windows -------------------------------------------------------------

struct MenuEntry;

using talmo::Theme;

struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // logical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  double scale_factor = 1;
};

struct WindowEvent {
  enum class Kind {
    Resized,
    Moved,
    Focused,
    CloseRequested,
    Destroyed,
    ScaleChanged,
    ThemeChanged
  };
  Kind kind = Kind::Resized;
  uint32_t width = 0, height = 0;  // Resized, ScaleChanged: physical pixels
  int32_t x = 0, y = 0;            // Moved: physical pixels
  bool focused = false;            // Focused
  double scale_factor = 1;         // ScaleChanged
  Theme theme = Theme::Light;      // ThemeChanged
};

// A question put to the user in a dialog modal to a window.
struct Prompt {
  std::string message;
  std::string detail;
  std::string accept_label;
  std::string reject_label;  // the default answer
};

class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void on_window_event(const WindowEvent& event) = 0;
};

struct WindowOptions {
  std::string title;
  double width = 800, height = 600;
  std::optional<double> x, y;
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, fullscreen = false, maximized = false, visible = true;
  bool focus = true, focusable = true, always_on_top = false;
  // Window-manager hints; honoured where the display server lets a client ask (X11).
  bool always_on_bottom = false, skip_taskbar = false, visible_on_all_workspaces = false;
  std::optional<Theme> theme;
  std::optional<Rgba> background;
  class Window* parent = nullptr;
};

class Window {
 public:
  virtual ~Window() = default;
  // Builds the window's only content: a web view that fills it, and starts
  // its first load. The window stays off screen until show().
  virtual std::unique_ptr<WebView> create_webview(const WebViewOptions& options,
                                                  WebViewDelegate& delegate) = 0;
  // Puts the window on screen as its options say, once, after create_webview.
  // Apart from it so that start-up sends the view to the network first: the
  // window's first layout takes tens of milliseconds that nothing waits on.
  virtual void show() = 0;
  // Asks to close as the close button does (a CloseRequested event follows).
  virtual void request_close() = 0;
  // Closes the window for real; a Destroyed event follows.
  virtual void destroy() = 0;

  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  virtual PixelSize inner_size() const = 0;
  virtual PixelSize outer_size() const = 0;
  virtual PixelPosition inner_position() const = 0;
  virtual PixelPosition outer_position() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;

  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual Theme theme() const = 0;
  // What the window was created with.
  virtual const WindowOptions& options() const = 0;

  virtual void toggle_maximize() = 0;
  virtual void minimize() = 0;
  virtual void toggle_fullscreen() = 0;
  virtual void set_size(double width, double height) = 0;  // logical pixels
  // The menu bar this window shows instead of the application's; null goes
  // back to the application's. Items act through the application's MenuDelegate.
  virtual void set_menu(const std::vector<MenuEntry>* menubar) = 0;
  // Opens a context menu at (x, y), logical pixels in the window's content.
  virtual Result<void> popup_menu(const std::vector<MenuEntry>& entries, double x, double y) = 0;
  // Shows `prompt` modal to this window. `answer` gets true for the accept
  // button and false for every other way the user dismisses it; it is not
  // called when the window goes away first.
  virtual void ask(const Prompt& prompt, std::function<void(bool accepted)> answer) = 0;
};

// ---- menus ---------------------------------------------------------------

struct AboutInfo {
  std::string name, version, copyright, comments, website, license;
  std::vector<std::string> authors;
};

// Keys a shortcut can name besides printable characters and F1..F24.
enum class NamedKey {
  Enter,
  Space,
  Tab,
  Escape,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right
};

struct FunctionKey {
  int number = 1;  // 1..24
  bool operator==(const FunctionKey&) const = default;
};

// A keyboard shortcut: a modifier set and one physical key. The backend
// renders it in its toolkit's own terms.
struct Shortcut {
  bool shift = false;
  bool control = false;
  bool alt = false;    // Option
  bool super = false;  // Command; the primary modifier on this desktop
  // A printable ASCII key as its lower-case character ('z', '1', ','), a
  // function key or a named key.
  std::variant<char, FunctionKey, NamedKey> key;

  bool operator==(const Shortcut&) const = default;
};

// What choosing a menu entry does: a standard action the shell carries out,
// About (the platform shows the item's About panel itself), or Custom: the
// item's activation becomes a menu event.
enum class MenuAction {
  Custom,
  About,
  Quit,
  CloseWindow,
  Minimize,
  Zoom,
  Fullscreen,
  Hide,
  HideOthers,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll
};

// A rendered menu entry; `action` and `shortcut` mean something for items and checks only.
struct MenuEntry {
  enum class Kind { Submenu, Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string label;
  MenuAction action = MenuAction::Custom;
  std::optional<Shortcut> shortcut;
  bool enabled = true;
  bool checked = false;
  // The About item: what its panel shows (nothing given: the panel's defaults).
  std::optional<AboutInfo> about;
  std::vector<MenuEntry> children;
};

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // `item_id` names the chosen item for Custom actions, and is empty otherwise.
  virtual void on_menu_action(MenuAction action, const std::string& item_id) = 0;
};

// ---- images ----------------------------------------------------------------

enum class ImageFormat { Png, Ico };

struct DecodedImage {
  uint32_t width = 0, height = 0;
  Bytes rgba;  // width * height * 4 bytes, rows top to bottom, not premultiplied
};

// ---- application and loop ------------------------------------------------

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;
  virtual void on_launched() = 0;
  virtual void on_urls_opened(const std::vector<std::string>& urls) = 0;
  virtual void on_reopen(bool has_visible_windows) = 0;
  virtual void on_will_terminate() = 0;
  // The system reports that the network changed; `available` when it can reach it.
  virtual void on_network_changed(bool available) = 0;
};

// Pending work of start_timer; destroying it cancels what has not yet run.
class Timer {
 public:
  virtual ~Timer() = default;
};

struct AppOptions {
  std::string id;        // D-Bus name, e.g. com.talmo.desktop
  std::string data_dir;  // website data (cookies, storage)
  std::string cache_dir;
  std::string webext_dir;  // where the engine-side helper lives
  // The host the first page load will reach: its name is looked up as soon as
  // the application has started, while its windows are still being built.
  // Empty: none.
  std::string prefetch_host;
  // Told to the engine-side helper: texts a page posts that are longer than
  // this are dropped there, unread (0: no limit), and requests of this scheme
  // are labelled with their document.
  size_t max_page_message_bytes = 0;
  std::string bridge_scheme;
  // Tests only: a certificate file (PEM) trusted for `trusted_host`.
  std::string trusted_certificate_file;
  std::string trusted_host;
  // Tests only: the engine's fake camera and microphone stand in for real ones.
  bool mock_capture_devices = false;
};

class App {
 public:
  virtual ~App() = default;
  static std::unique_ptr<App> create(AppOptions options);

  // Runs the loop; argv holds the program name and this launch's URLs, nothing
  // else. A second launch hands its URLs (or, with none, a request to come
  // forward) to the running instance and returns. Returns the exit code.
  virtual int run(AppDelegate& delegate, int argc, char** argv) = 0;
  // Stops the loop with an exit code (the loop then ends; on_will_terminate follows).
  virtual void exit(int code) = 0;
  // Posts work to the main loop, strict FIFO; from the main thread it runs at
  // once, and is then never wrapped in a std::function (answers to the page's
  // requests come this way).
  template <typename Work>
  void run_on_main(Work&& work) {
    if (is_main_thread()) return work();
    post(std::function<void()>(std::forward<Work>(work)));
  }
  // Always queues, even from the main thread (runs in a later turn).
  virtual void post(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;
  // Runs `work` once on the main thread after `delay`, through the same queue
  // as post(). Main thread only, as is destroying the timer.
  virtual std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                             std::function<void()> work) = 0;

  virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& options,
                                                        WindowDelegate& delegate) = 0;
  virtual void set_menu(const std::vector<MenuEntry>& menubar, MenuDelegate& delegate) = 0;
  virtual void hide_windows() = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Where the pointer is on the root window; none where the display server
  // does not tell (Wayland).
  virtual std::optional<Point> cursor_position() const = 0;
  // Decodes an image file of the given format; images of more than
  // `max_pixels` pixels are refused before their pixels are decoded. Any thread.
  virtual Result<DecodedImage> decode_image(const Bytes& data, ImageFormat format,
                                            uint64_t max_pixels) const = 0;
};

}  // namespace talmo::platform
