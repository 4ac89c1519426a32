// Path commands: POSIX text operations, and the directories of the user and
// of this application. Nothing here reads or creates a file.
#include <unistd.h>

#include <climits>

#include "app/app_shell.h"
#include "base/posix_path.h"
#include "base/xdg.h"
#include "bridge/arguments.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {
namespace {

// Bounds on what a page may hand over; paths are small texts.
constexpr size_t kMaxPathBytes = 16 * 1024;
// Together with kMaxPathBytes this holds a list that passes read_paths to 256 * 16 KiB = 4 MiB of
// text.
constexpr size_t kMaxParts = 256;

// The limit is inclusive: 16384 bytes pass, 16385 do not. A JSON string can carry a NUL, and C
// interfaces would take the path as ending there, so such a path is refused whole.
Result<void> check_path(std::string_view path) {
  if (path.size() > kMaxPathBytes)
    return fail("path is longer than " + std::to_string(kMaxPathBytes) + " bytes");
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL character");
  return {};
}

Result<std::string> read_path(const BridgeRequest& request, std::string_view key = "path") {
  auto path = read_argument<std::string>(request, key);
  if (!path) return path;
  if (auto ok = check_path(*path); !ok) return ok.error();
  return path;
}

// The count is tested before the elements, so an overlong list is refused without scanning its
// texts. One bad element fails the whole list; an empty list passes.
Result<std::vector<std::string>> read_paths(const BridgeRequest& request) {
  auto paths = read_argument<std::vector<std::string>>(request, "paths");
  if (!paths) return paths;
  if (paths->size() > kMaxParts)
    return fail("more than " + std::to_string(kMaxParts) + " paths given");
  for (const auto& path : *paths)
    if (auto ok = check_path(path); !ok) return ok.error();
  return paths;
}

// A command that applies one text operation to the `path` argument. Text
// operations are cheap, so they are answered at once (resolve_directory may
// read the user-dirs file, so it stays on the worker pool).
template <class Operation>
Command on_path(Operation operation) {
  // The operation is captured by value because the command outlives this call. Its return type
  // decides the JSON type of the answer, so `is_absolute` can share this helper with the
  // operations that return text.
  return in_place([operation](AppShell&, const BridgeRequest& r) -> Answer {
    TALMO_TRY(path, read_path(r));
    return nlohmann::json(operation(path));
  });
}

// getcwd fails if the directory has been removed or its path does not fit the buffer; "/" then
// keeps `resolve` working from an absolute base.
std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "/";
}

// One row of the table behind `resolve_directory`. `number` is what a page sends, `name` only
// appears in the error text, and `path` returns nullopt when the user has no such directory.
struct Directory {
  uint32_t number;
  std::string_view name;
  std::function<std::optional<std::string>(const AppShell&)> path;
};

// Builds base/identifier, plus /below when given: "/home/u/.cache" with identifier
// "org.example.app" gives "/home/u/.cache/org.example.app". It always holds a value; the optional
// is there to fit Directory::path.
std::optional<std::string> in_app(std::string base, const AppShell& shell,
                                  std::string_view below = {}) {
  std::string path = base + "/" + shell.context().config.identity.identifier;
  if (!below.empty()) path += "/" + std::string(below);
  return path;
}

// The numbering pages use in `directory`; listed in plugins/core/COMMANDS.md.
const std::vector<Directory>& directories() {
  using S = const AppShell&;
  // The inner lambda keeps only the pointer, so `key` must outlive the table; the string literals
  // passed below do.
  auto user = [](const char* key) { return [key](S) { return xdg::user_dir(key); }; };
  // Built once, on first use. The rows hold functions rather than finished paths, so each request
  // asks for the location again.
  static const std::vector<Directory> table = {
      {1, "home", [](S) { return std::optional(xdg::home()); }},
      {2, "data", [](S) { return std::optional(xdg::data_home()); }},
      {3, "config", [](S) { return std::optional(xdg::config_home()); }},
      {4, "cache", [](S) { return std::optional(xdg::cache_home()); }},
      {5, "state", [](S) { return std::optional(xdg::state_home()); }},
      {6, "runtime",
       [](S) {
         // An empty text means there is no runtime directory. Turning it into nullopt makes
         // resolve_directory report an error instead of normalizing "".
         std::string dir = xdg::runtime_dir();
         return dir.empty() ? std::nullopt : std::optional(dir);
       }},
      {7, "temp",
       [](S) {
         // Only an absolute TMPDIR counts; when it is unset, empty or relative the answer is /tmp.
         const char* tmp = std::getenv("TMPDIR");
         return std::optional<std::string>(tmp && tmp[0] == '/' ? tmp : "/tmp");
       }},
      {8, "desktop", user("DESKTOP")},
      {9, "documents", user("DOCUMENTS")},
      {10, "downloads", user("DOWNLOAD")},
      {11, "music", user("MUSIC")},
      {12, "pictures", user("PICTURES")},
      {13, "videos", user("VIDEOS")},
      {14, "templates", user("TEMPLATES")},
      {15, "public", user("PUBLICSHARE")},
      {16, "appData", [](S s) { return in_app(xdg::data_home(), s); }},
      {17, "appConfig", [](S s) { return in_app(xdg::config_home(), s); }},
      {18, "appCache", [](S s) { return in_app(xdg::cache_home(), s); }},
      {19, "appLog", [](S s) { return in_app(xdg::state_home(), s, "logs"); }},
  };
  return table;
}

// Finds the row by number, asks it for the base directory, then joins the optional `path` below
// it. An unknown number and a directory the user lacks give different errors.
Answer resolve_directory(AppShell& shell, const BridgeRequest& request) {
  TALMO_TRY(number, read_argument<uint32_t>(request, "directory"));
  TALMO_TRY(below, read_optional_argument<std::string>(request, "path"));
  for (const auto& directory : directories()) {
    if (directory.number != number) continue;
    auto base = directory.path(shell);
    if (!base)
      return fail("the " + std::string(directory.name) +
                  " directory is not configured for this user");
    // An absent `path` and an empty one mean the same: the directory itself.
    if (!below || below->empty()) return nlohmann::json(posix_path::normalize(*base));
    // `path` is optional here, so it does not go through read_path and needs the same limits
    // applied by hand.
    if (auto ok = check_path(*below); !ok) return ok.error();
    if (posix_path::is_absolute(*below))
      return fail("path must be relative to the directory, got `" + *below + "`");
    return nlohmann::json(posix_path::join({*base, *below}));
  }
  return fail("unknown directory " + std::to_string(number));
}

}  // namespace

CoreGroup path_group() {
  using nlohmann::json;
  return {.commands = {
              {"resolve_directory", compute(resolve_directory)},
              {"resolve", in_place([](AppShell&, const BridgeRequest& r) -> Answer {
                 TALMO_TRY(paths, read_paths(r));
                 // The working directory is read on each call, so the answer follows a change of
                 // directory by the process.
                 return json(posix_path::resolve(paths, current_directory()));
               })},
              {"normalize", on_path(posix_path::normalize)},
              {"join", in_place([](AppShell&, const BridgeRequest& r) -> Answer {
                 TALMO_TRY(paths, read_paths(r));
                 return json(posix_path::join(paths));
               })},
              {"dirname", on_path(posix_path::dirname)},
              {"extname", on_path(posix_path::extname)},
              {"basename", in_place([](AppShell&, const BridgeRequest& r) -> Answer {
                 TALMO_TRY(path, read_path(r));
                 TALMO_TRY(ext, read_optional_argument<std::string>(r, "ext"));
                 // A missing `ext` is passed on as an empty text, the same as a page sending "".
                 return json(posix_path::basename(path, ext.value_or("")));
               })},
              {"is_absolute", on_path(posix_path::is_absolute)},
          }};
}

}  // namespace talmo::core
