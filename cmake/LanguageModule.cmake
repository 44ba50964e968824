# Builds a resource-only Windows module (a language module) from an .rc file
# with the MinGW resource compiler and linker, so that the result is the same
# kind of file a Windows resource compiler makes.
find_program(ZRL8_WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
find_program(ZRL8_MINGW_LD NAMES x86_64-w64-mingw32-ld REQUIRED)
find_program(ZRL8_WINDRES32 NAMES i686-w64-mingw32-windres)
find_program(ZRL8_MINGW_LD32 NAMES i686-w64-mingw32-ld)

# zrl8_language_module(<rc file> <output module> [BITS 32|64])
function(zrl8_language_module rc out)
  cmake_parse_arguments(ARG "" "BITS" "" ${ARGN})
  set(windres ${ZRL8_WINDRES})
  set(ld ${ZRL8_MINGW_LD})
  set(target pe-x86-64)
  if(ARG_BITS STREQUAL "32")
    set(windres ${ZRL8_WINDRES32})
    set(ld ${ZRL8_MINGW_LD32})
  endif()
  get_filename_component(name ${out} NAME)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${windres} --preprocessor=cpp -c 65001 -i ${rc} -O coff -o ${obj}
    COMMAND ${ld} --dll -e 0 -s -o ${out} ${obj}
    DEPENDS ${rc}
    COMMENT "Building language module ${name}"
    VERBATIM)
endfunction()
