// natcomp -g: the program's disassembly beside the output, and DWARF line
// directives in the output that give the code of each op the line of that
// op in the disassembly (the translator writes them, Translator::op_lines),
// so that a debugger steps through the program by its ops.
#pragma once

#include <string>
#include <string_view>

namespace kivro {

// Whether argv[2..] asks for debugging lines: an argument "-g" that no "-o"
// before it takes as the output name.
bool debug_lines_requested(int argc, char** argv);

// The disassembly's file beside `output`: `output` + ".kvd", a name that is
// never the output's own nor a source file's.
std::string disassembly_name(const std::string& output);

// The file directive that names the disassembly file `name`, with its line
// end: the first line of the output.
std::string file_directive(std::string_view name);

}  // namespace kivro
