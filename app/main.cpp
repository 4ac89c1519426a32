// The process entry: the production application with its compiled-in
// context, setup hook and the GTK backend.

#include <unistd.h>

#include <filesystem>

#include "app/run.h"
#include "app/setup_hook.h"
#include "base/url.h"
#include "build_settings.h"

namespace {

// The engine-side helper sits beside the executable in a build tree and in the
// library directory once installed.
std::string webext_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = exe.parent_path() / "webext";
    if (std::filesystem::exists(beside / "libtalmowebext.so", error)) return beside.string();
  }
  return TALMO_WEBEXT_INSTALL_DIR;
}

}  // namespace

int main(int argc, char** argv) {
  talmo::ShellOptions options;
  options.setup = talmo::make_setup_hook(std::string(talmo::kServiceOrigin));
  options.make_platform = talmo::platform::App::create;
  options.platform.webext_dir = webext_dir();
  if (auto service = talmo::Url::parse(talmo::kServiceOrigin))
    options.platform.prefetch_host = std::string(service->hostname());
  return talmo::run_shell(argc, argv, talmo::build_context, std::move(options));
}
