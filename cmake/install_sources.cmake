# Run by the install: the sources that an installed what-if builds its variants from, the files of
# DEMO_SOURCE_FOLDERS that git tracks (every file where the source is no git clone), without the
# guides and pictures, which the guides' folder holds.
set(files "")
execute_process(
  COMMAND git rev-parse --show-toplevel
  WORKING_DIRECTORY "${DEMO_SOURCE_DIR}"
  OUTPUT_VARIABLE top
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status
  ERROR_QUIET)
if(status EQUAL 0 AND top)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${DEMO_SOURCE_DIR}" source)
endif()
if(status EQUAL 0 AND top STREQUAL source)
  execute_process(
    COMMAND git -c core.quotePath=false ls-files --cached -- ${DEMO_SOURCE_FOLDERS}
    WORKING_DIRECTORY "${DEMO_SOURCE_DIR}"
    OUTPUT_VARIABLE listed
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git cannot list the sources of ${DEMO_SOURCE_DIR}")
  endif()
  string(REPLACE "\n" ";" files "${listed}")
else()
  foreach(folder IN LISTS DEMO_SOURCE_FOLDERS)
    if(IS_DIRECTORY "${DEMO_SOURCE_DIR}/${folder}")
      file(GLOB_RECURSE found RELATIVE "${DEMO_SOURCE_DIR}" "${DEMO_SOURCE_DIR}/${folder}/*")
      list(APPEND files ${found})
    else()
      list(APPEND files ${folder})
    endif()
  endforeach()
endif()
foreach(file IN LISTS files)
  if(file STREQUAL "" OR file MATCHES "\\.(md|svg)$" OR NOT EXISTS "${DEMO_SOURCE_DIR}/${file}")
    continue()
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systems-demo/source/${folder}" TYPE FILE
       FILES "${DEMO_SOURCE_DIR}/${file}")
endforeach()
