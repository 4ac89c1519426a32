/*
 * Joins a plugin name and a parser's bare message into one registration error text.
 */
#include "plugins/plugin.h"

namespace talmo {

std::string config_section_error(std::string_view plugin, std::string_view parser_message) {
  return "the section `plugins." + std::string(plugin) +
         "` cannot be deserialised from the shell configuration: " + std::string(parser_message);
}

}  // namespace talmo
