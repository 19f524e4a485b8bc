# Makes a header of named text ids from a catalogue: each row "N<TAB>Name<TAB>..."
# becomes "inline constexpr TextId Name{N};" in namespace kuvo::texts::PROGRAM.
# Run as: cmake -DIN=catalogue.tsv -DOUT=texts_PROGRAM.h -DPROGRAM=crypt -P texts.cmake
file(STRINGS "${IN}" rows ENCODING UTF-8)
set(body "")
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  if(NOT row MATCHES "^([0-9]+)\t([A-Za-z][A-Za-z0-9]*)\t")
    message(FATAL_ERROR "${IN}: a row without an id and a name: ${row}")
  endif()
  string(APPEND body "inline constexpr TextId ${CMAKE_MATCH_2}{${CMAKE_MATCH_1}};\n")
endforeach()
set(text "// Made from ${PROGRAM}.tsv by resources/texts.cmake; do not edit.\n#pragma once\n\n#include \"common/core/catalogue.h\"\n\nnamespace kuvo::texts::${PROGRAM} {\n\n${body}\n} // namespace kuvo::texts::${PROGRAM}\n")
# Written only when it changes, so an unchanged catalogue rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
