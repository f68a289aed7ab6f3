# KivroCartridge: builds a GBA cartridge image (Kivro.gba) from a Kivro
# program, a runtime's sources and a Rom tree, with a build step per file so
# that a change rebuilds only what depends on it:
#
#   program.kvs -kvasm-> program.kbc -natcomp-> program.s -as-> program.o ─┐
#   runtime sources -arm-none-eabi-gcc-> objects ──────────────────────────┤
#                                   link with libgcc -> Kivro.elf -> Kivro.bin ─┐
#   Rom tree (every file and directory a dependency) -vandrel-> vdl.pak ────────┤
#                                                        gbalink -> Kivro.gba ◀─┘
#
#   include(KivroCartridge)    # or include(<path>/cmake/KivroCartridge.cmake)
#   kivro_add_cartridge(<target>
#     PROGRAM <file.kvs | byte-code file | file.s>
#     RUNTIME_SOURCES <.c, .S or .s files...>
#     ROM_DIR <directory>
#     [LINKER_SCRIPT <file.ld>]
#     [RUNTIME_INCLUDE_DIRS <dirs...>]
#     [RUNTIME_CFLAGS <flags...>]   default: -Os -ffreestanding -fno-builtin -Wall -Wextra -Werror
#     [LINK_OPTIONS <flags...>]     added to the link line
#     [BIN_COMMAND <command...>]    run on the runtime image before it becomes
#                                   Kivro.bin, with the image's path appended
#                                   (the example runtime's header-check.sh)
#     [OUTPUT_DIR <directory>]      default: ${CMAKE_CURRENT_BINARY_DIR}/<target>
#     [DEBUG_LINES]                 natcomp -g: program.s.kvd, the program's
#                                   disassembly, and line information for it
#                                   in Kivro.elf, to debug the program by its
#                                   ops (docs/debugging.md); the cartridge's
#                                   bytes stay the same
#     [ALL])                        build it with the default target
#
# Everything is compiled for -mcpu=arm7tdmi -marm (KIVRO_ARM_FLAGS) with
# arm-none-eabi-gcc (KIVRO_ARM_GCC) and linked with -nostartfiles -nostdlib
# ... -lgcc. The output directory receives program.kbc, program.s (and with
# DEBUG_LINES program.s.kvd), objects/
# (objects, Kivro.elf, Kivro.map), Kivro.bin, Rom/ (a copy of ROM_DIR, which
# vandrel packs), vdl.pak and Kivro.gba; the target's KIVRO_CARTRIDGE
# property names Kivro.gba.
#
# The toolchain's programs are the targets natcomp, kvasm, vandrel and gbalink
# when the project has them (add_subdirectory of this repository); otherwise
# KIVRO_NATCOMP, KIVRO_KVASM, KIVRO_VANDREL and KIVRO_GBALINK, found on PATH
# or below KIVRO_TOOLS_DIR (a build directory of this repository).
#
# Run as a script (cmake -P) this file performs one build step; the function
# below writes those command lines.

if(CMAKE_SCRIPT_MODE_FILE)
  # One step. KIVRO_STEP is "run" (TOOL with ARGS in DIR, its output shown only
  # when it fails; with TEMP and RESULT the tool writes TEMP, which POST, when
  # given, finishes in place and which then replaces RESULT) or "pack" (ROM_DIR
  # copied to DIR/Rom, then TOOL, the packer, run in DIR).
  if(KIVRO_STEP STREQUAL "pack")
    file(REMOVE_RECURSE "${DIR}/Rom")
    file(COPY "${ROM_DIR}/" DESTINATION "${DIR}/Rom")
  endif()
  set(ENV{KIVRO_MESSAGES} "utf-8")
  execute_process(COMMAND "${TOOL}" ${ARGS} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0 AND POST)
    set(TOOL "${POST}")
    execute_process(COMMAND ${POST} "${TEMP}" WORKING_DIRECTORY "${DIR}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT status EQUAL 0)
    if(TEMP)
      file(REMOVE "${TEMP}")
    endif()
    get_filename_component(tool_name "${TOOL}" NAME)
    message(FATAL_ERROR "${tool_name} failed (${status}):\n${output}")
  endif()
  if(TEMP)
    file(RENAME "${TEMP}" "${RESULT}")
  endif()
  return()
endif()

include_guard(GLOBAL)

find_program(KIVRO_ARM_GCC arm-none-eabi-gcc)
find_program(KIVRO_ARM_OBJCOPY arm-none-eabi-objcopy)
set(KIVRO_ARM_FLAGS -mcpu=arm7tdmi -marm CACHE STRING "Target flags of every ARM compile and link step")
set(KIVRO_TOOLS_DIR "" CACHE PATH "A build directory of the Kivro toolchain, where its programs are looked for")
set(_kivro_cartridge_module "${CMAKE_CURRENT_LIST_FILE}")

# The command and the dependency of toolchain program `name`: its target, or
# the program found as KIVRO_<NAME>.
function(_kivro_tool name subdir command_var depends_var)
  if(TARGET ${name})
    set(${command_var} "$<TARGET_FILE:${name}>" PARENT_SCOPE)
    set(${depends_var} ${name} PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "KIVRO_${name}" variable)
  find_program(${variable} ${name} HINTS "${KIVRO_TOOLS_DIR}/${subdir}" "${KIVRO_TOOLS_DIR}")
  if(NOT ${variable})
    message(FATAL_ERROR "kivro_add_cartridge: ${name} not found; set ${variable} or KIVRO_TOOLS_DIR "
                        "(a build directory of the Kivro toolchain), or add the toolchain with add_subdirectory")
  endif()
  set(${command_var} "${${variable}}" PARENT_SCOPE)
  set(${depends_var} "${${variable}}" PARENT_SCOPE)
endfunction()

function(kivro_add_cartridge target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;DEBUG_LINES" "PROGRAM;ROM_DIR;LINKER_SCRIPT;OUTPUT_DIR"
                        "RUNTIME_SOURCES;RUNTIME_INCLUDE_DIRS;RUNTIME_CFLAGS;LINK_OPTIONS;BIN_COMMAND")
  foreach(required PROGRAM ROM_DIR RUNTIME_SOURCES)
    if(NOT arg_${required})
      message(FATAL_ERROR "kivro_add_cartridge(${target}): ${required} is missing")
    endif()
  endforeach()
  if(NOT KIVRO_ARM_GCC OR NOT KIVRO_ARM_OBJCOPY)
    message(FATAL_ERROR "kivro_add_cartridge(${target}): arm-none-eabi-gcc and arm-none-eabi-objcopy are needed "
                        "(Debian packages gcc-arm-none-eabi, binutils-arm-none-eabi)")
  endif()
  if(NOT DEFINED arg_RUNTIME_CFLAGS)
    set(arg_RUNTIME_CFLAGS -Os -ffreestanding -fno-builtin -Wall -Wextra -Werror)
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  endif()
  get_filename_component(out "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(program "${arg_PROGRAM}" ABSOLUTE)
  get_filename_component(rom_dir "${arg_ROM_DIR}" ABSOLUTE)
  set(objects "${out}/objects")
  file(MAKE_DIRECTORY "${objects}")
  set(step_script -P "${_kivro_cartridge_module}")  # after the -D options of a step
  set(gcc "${KIVRO_ARM_GCC}" ${KIVRO_ARM_FLAGS})

  # Program: source -> byte-code -> assembly -> object.
  set(assembly "${program}")
  if(NOT program MATCHES "\\.s$")
    _kivro_tool(natcomp natcomp natcomp natcomp_depends)
    set(bytecode "${program}")
    if(program MATCHES "\\.kvs$")
      _kivro_tool(kvasm tools kvasm kvasm_depends)
      set(bytecode "${out}/program.kbc")
      add_custom_command(OUTPUT "${bytecode}"
        COMMAND ${CMAKE_COMMAND} -DKIVRO_STEP=run "-DTOOL=${kvasm}" "-DARGS=${program};${bytecode}" "-DDIR=${out}"
                ${step_script}
        DEPENDS "${program}" ${kvasm_depends}
        COMMENT "${target}: kvasm ${arg_PROGRAM}" VERBATIM)
    endif()
    set(assembly "${out}/program.s")
    set(natcomp_args "${bytecode};-o;${assembly}")
    set(natcomp_outputs "${assembly}")
    if(arg_DEBUG_LINES)
      string(APPEND natcomp_args ";-g")
      list(APPEND natcomp_outputs "${assembly}.kvd")
    endif()
    add_custom_command(OUTPUT ${natcomp_outputs}
      COMMAND ${CMAKE_COMMAND} -DKIVRO_STEP=run "-DTOOL=${natcomp}" "-DARGS=${natcomp_args}" "-DDIR=${out}"
              ${step_script}
      DEPENDS "${bytecode}" ${natcomp_depends}
      COMMENT "${target}: natcomp program.kbc" VERBATIM)
  endif()
  add_custom_command(OUTPUT "${objects}/program.o"
    COMMAND ${gcc} -c "${assembly}" -o "${objects}/program.o"
    DEPENDS "${assembly}"
    COMMENT "${target}: assembling program.s" VERBATIM)
  set(object_files)

  # Runtime: one object per source, its headers tracked through a depfile.
  set(include_flags)
  foreach(dir IN LISTS arg_RUNTIME_INCLUDE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  foreach(source IN LISTS arg_RUNTIME_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(name "${source}" NAME)
    set(object "${objects}/${name}.o")
    add_custom_command(OUTPUT "${object}"
      COMMAND ${gcc} ${arg_RUNTIME_CFLAGS} ${include_flags} -MMD -MF "${object}.d" -c "${source}" -o "${object}"
      DEPENDS "${source}"
      DEPFILE "${object}.d"
      COMMENT "${target}: compiling ${name}" VERBATIM)
    list(APPEND object_files "${object}")
  endforeach()
  list(APPEND object_files "${objects}/program.o")

  # Runtime image: linked with libgcc, then its bytes.
  set(link_flags -nostartfiles -nostdlib)
  set(link_depends)
  if(arg_LINKER_SCRIPT)
    get_filename_component(script "${arg_LINKER_SCRIPT}" ABSOLUTE)
    list(APPEND link_flags -T "${script}")
    list(APPEND link_depends "${script}")
  endif()
  add_custom_command(OUTPUT "${objects}/Kivro.elf"
    COMMAND ${gcc} ${link_flags} "-Wl,-Map=${objects}/Kivro.map" -o "${objects}/Kivro.elf" ${object_files}
            ${arg_LINK_OPTIONS} -lgcc
    DEPENDS ${object_files} ${link_depends}
    COMMENT "${target}: linking Kivro.elf" VERBATIM)
  # A file named by BIN_COMMAND (a script) is a dependency too.
  set(bin_depends)
  foreach(word IN LISTS arg_BIN_COMMAND)
    if(IS_ABSOLUTE "${word}" AND EXISTS "${word}" AND NOT IS_DIRECTORY "${word}")
      list(APPEND bin_depends "${word}")
    endif()
  endforeach()
  add_custom_command(OUTPUT "${out}/Kivro.bin"
    COMMAND ${CMAKE_COMMAND} -DKIVRO_STEP=run "-DTOOL=${KIVRO_ARM_OBJCOPY}"
            "-DARGS=-O;binary;${objects}/Kivro.elf;${out}/Kivro.bin.tmp" "-DDIR=${out}"
            "-DTEMP=${out}/Kivro.bin.tmp" "-DRESULT=${out}/Kivro.bin" "-DPOST=${arg_BIN_COMMAND}"
            ${step_script}
    DEPENDS "${objects}/Kivro.elf" ${bin_depends}
    COMMENT "${target}: Kivro.bin" VERBATIM)

  # Disk image: every file and directory of the tree is a dependency; a file
  # added or removed makes the build re-read the tree first.
  _kivro_tool(vandrel vandrel vandrel vandrel_depends)
  file(GLOB_RECURSE rom_entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${rom_dir}/*")
  add_custom_command(OUTPUT "${out}/vdl.pak"
    COMMAND ${CMAKE_COMMAND} -DKIVRO_STEP=pack "-DTOOL=${vandrel}" "-DROM_DIR=${rom_dir}" "-DDIR=${out}"
            ${step_script}
    DEPENDS "${rom_dir}" ${rom_entries} ${vandrel_depends}
    COMMENT "${target}: vandrel on ${arg_ROM_DIR}" VERBATIM)

  _kivro_tool(gbalink gbalink gbalink gbalink_depends)
  add_custom_command(OUTPUT "${out}/Kivro.gba"
    COMMAND ${CMAKE_COMMAND} -DKIVRO_STEP=run "-DTOOL=${gbalink}" "-DDIR=${out}"
            ${step_script}
    DEPENDS "${out}/Kivro.bin" "${out}/vdl.pak" ${gbalink_depends}
    COMMENT "${target}: gbalink -> ${out}/Kivro.gba" VERBATIM)

  if(arg_ALL)
    add_custom_target(${target} ALL DEPENDS "${out}/Kivro.gba")
  else()
    add_custom_target(${target} DEPENDS "${out}/Kivro.gba")
  endif()
  set_target_properties(${target} PROPERTIES KIVRO_CARTRIDGE "${out}/Kivro.gba")
endfunction()
