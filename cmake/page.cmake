# The page's script: the ES modules under web/ bundled by esbuild into one classic script,
# ${PAGE_BUNDLE}, that player.html takes in (/* include page.js */). The tag worker is bundled on
# its own first and reaches the page as text (the module name tags-worker-source).
#
# esbuild is the one the lockfile pins (node_modules/.bin/esbuild, after `npm ci`), else one on
# PATH (Debian's esbuild package).
find_program(ESBUILD_EXECUTABLE esbuild HINTS "${PROJECT_SOURCE_DIR}/node_modules/.bin")
if(NOT ESBUILD_EXECUTABLE)
  message(FATAL_ERROR "esbuild is needed to bundle the page's scripts (web/*.js) and was not found.\n"
    "Get it with one of:\n"
    "  npm ci                      (in ${PROJECT_SOURCE_DIR}: the version package-lock.json pins)\n"
    "  apt-get install esbuild     (Debian's package)\n"
    "or name it: cmake -DESBUILD_EXECUTABLE=/path/to/esbuild ...")
endif()

set(PAGE_BUNDLE_DIR "${gen}/web")
set(PAGE_BUNDLE "${PAGE_BUNDLE_DIR}/page.js")
file(GLOB page_modules CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/web/*.js")
set(esbuild_flags --bundle --format=iife --log-level=warning)
add_custom_command(
  OUTPUT "${PAGE_BUNDLE}"
  BYPRODUCTS "${PAGE_BUNDLE_DIR}/tags-worker.txt"
  COMMAND "${ESBUILD_EXECUTABLE}" web/tags-worker.js ${esbuild_flags} "--outfile=${PAGE_BUNDLE_DIR}/tags-worker.txt"
  COMMAND "${ESBUILD_EXECUTABLE}" web/main.js ${esbuild_flags} "--outfile=${PAGE_BUNDLE}"
          "--alias:tags-worker-source=${PAGE_BUNDLE_DIR}/tags-worker.txt" --loader:.txt=text
  COMMAND "${CMAKE_COMMAND}" "-DFILE=${PAGE_BUNDLE}" -P cmake/escape-controls.cmake
  DEPENDS ${page_modules} cmake/page.cmake cmake/escape-controls.cmake
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  COMMENT "Bundling the page's modules with esbuild" VERBATIM)
