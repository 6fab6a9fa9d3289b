# Writes control characters (other than tab, line feed and carriage return) of a bundled script
# as \xNN escapes: esbuild prints them raw inside strings, and an HTML page may not carry them.
#   cmake -DFILE=script.js -P escape-controls.cmake
file(READ "${FILE}" text)
foreach(code RANGE 1 31)
  if(code EQUAL 9 OR code EQUAL 10 OR code EQUAL 13)
    continue()
  endif()
  string(ASCII ${code} char)
  math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" hex "${hex}")
  string(LENGTH "${hex}" n)
  if(n EQUAL 1)
    set(hex "0${hex}")
  endif()
  string(REPLACE "${char}" "\\x${hex}" text "${text}")
endforeach()
file(WRITE "${FILE}" "${text}")
