#pragma once
// A JSON check that allocates nothing and reads nothing but the text, for
// texts too large to parse cheaply: the parser's buffers are several times
// the text, and faulting them in costs more than the parse itself.

#include <cstddef>
#include <string_view>

namespace talmo {

// True only for text that read_json accepts and whose arrays and objects nest
// at most `max_nesting` deep. False for everything else, and also for some
// valid text it does not vouch for (a long integer, a number that might not
// fit a double), which the caller then leaves to the reader.
bool vouches_for_json(std::string_view text, size_t max_nesting);

}  // namespace talmo
