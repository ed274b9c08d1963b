# TONEBIRD_BUILD_VERSION: the build's own version, as `tonebird --version` shows
# it: the project version, and the commit when the sources are a git work tree
# (read when CMake configures, e.g. "2.0.1 (git 5e82a0a)").
set(TONEBIRD_BUILD_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --always --tags
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE _tonebird_describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE _tonebird_describe_status)
  if(_tonebird_describe_status EQUAL 0 AND _tonebird_describe MATCHES "^[A-Za-z0-9._+-]+$")
    string(APPEND TONEBIRD_BUILD_VERSION " (git ${_tonebird_describe})")
  endif()
endif()
