# Turns one file into a header with a constexpr byte array, its length and an entity tag of its bytes:
#   cmake -DIN=file -DOUT=header -DNAME=SYMBOL [-DPARTS=dir] [-DSUBST=KEY,KEY... -DKEY=value...] -P embed.cmake
# With SUBST the file is text: each comment /* include NAME */ is replaced by the file NAME beside
# it, or else in PARTS (the build's own parts, such as the bundled script); one level, so the
# parts stay plain styles and scripts. Then each @KEY@ is replaced by the value of KEY.
# The header is rewritten only when its bytes change, so its includers are not rebuilt for
# nothing; OUT.stamp is touched every time, so the step is older than its inputs only after an edit.
if(SUBST)
  file(READ "${IN}" text)
  get_filename_component(dir "${IN}" DIRECTORY)
  string(REGEX MATCHALL "/\\* include [A-Za-z0-9._-]+ \\*/" directives "${text}")
  foreach(directive IN LISTS directives)
    string(REGEX REPLACE "^/\\* include ([A-Za-z0-9._-]+) \\*/$" "\\1" part "${directive}")
    if(EXISTS "${dir}/${part}")
      file(READ "${dir}/${part}" part_text)
    elseif(PARTS AND EXISTS "${PARTS}/${part}")
      file(READ "${PARTS}/${part}" part_text)
    else()
      message(FATAL_ERROR "${IN}: ${directive} names no file beside it or in ${PARTS}")
    endif()
    string(REPLACE "${directive}" "${part_text}" text "${text}")
  endforeach()
  string(REPLACE "," ";" keys "${SUBST}")
  foreach(key IN LISTS keys)
    string(REPLACE "@${key}@" "${${key}}" text "${text}")
  endforeach()
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "${IN}: no build setting for ${CMAKE_MATCH_0}")
  endif()
  # Tests compare what is served with this copy of what was embedded.
  file(WRITE "${OUT}.txt" "${text}")
  string(HEX "${text}" hex)
  string(SHA256 digest "${text}")
else()
  file(READ "${IN}" hex HEX)
  file(SHA256 "${IN}" digest)
endif()
# A strong entity tag for the embedded bytes: the start of their hash, so a build with other bytes
# has another tag and a browser's cached copy is not taken for it.
string(SUBSTRING "${digest}" 0 24 tag)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the initializer into lines of 32 bytes so compilers and editors cope.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Made by the build from ${IN}; do not edit.\n#pragma once\n#include <cstddef>\n"
  "inline constexpr std::size_t ${NAME}_LEN = ${size};\n"
  "inline constexpr unsigned char ${NAME}[${size} + 1] = {\n${bytes}0x00};\n"
  "inline constexpr char ${NAME}_ETAG[] = \"\\\"${tag}\\\"\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
file(TOUCH "${OUT}.stamp")
