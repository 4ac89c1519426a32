# Writes INPUT as a C++ source defining talmo::embedded_scripts::<NAME> (a
# std::string_view over a char array, so no text in the file needs escaping).
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<identifier> -P embed_script.cmake

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 12 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include \"bridge/embedded_scripts.h\"

namespace talmo::embedded_scripts {
namespace {
constexpr char kBytes[] = {
    ${bytes}'\\0'};
}  // namespace
constinit const std::string_view ${NAME}(kBytes, ${size});
}  // namespace talmo::embedded_scripts
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
