// natcomp -g: the program's disassembly beside the output, and DWARF line
// directives in the output that give the code of each op the line of that
// op in the disassembly, so that a debugger steps through the program by
// its ops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivro {

// Whether argv[2..] asks for debugging lines: an argument "-g" that no "-o"
// before it takes as the output name.
bool debug_lines_requested(int argc, char** argv);

// The disassembly's file beside `output`: `output` + ".kvd", a name that is
// never the output's own nor a source file's.
std::string disassembly_name(const std::string& output);

// The line (counted from 1) of each op in `disassembly`, by the op's file
// offset; 0 for offsets where no op starts. The disassembly ends each op line
// with its offset in a comment; the program file is `file_size` bytes.
std::vector<uint32_t> op_lines(std::string_view disassembly, size_t file_size);

// `text`, a translation with every op label, with a line directive behind
// each op label line that names the line of its op.
std::string with_line_directives(std::string_view text, const std::vector<uint32_t>& lines);

// The file directive that names the disassembly file `name`, with its line
// end: the first line of the output.
std::string file_directive(std::string_view name);

}  // namespace kivro
