#pragma once
// The page scripts of bridge/scripts/, embedded at build time (one per .js file,
// named after it). Placeholders of the form __TEMPLATE_<name>__ are filled in by
// page_scripts().

#include <string_view>

namespace talmo::embedded_scripts {

extern const std::string_view marker;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view freeze_prototype;
extern const std::string_view pattern;
extern const std::string_view pattern_transport;
extern const std::string_view core;
extern const std::string_view event;
extern const std::string_view path;
extern const std::string_view event_plugin;
extern const std::string_view window_drag;
extern const std::string_view webview_print;
extern const std::string_view zoom_hotkeys;

}  // namespace talmo::embedded_scripts
