# Helpers shared by the subsystems' build files.

# What every program and the libraries of their logic are built with: no exceptions and no RTTI, as
# a C program of the same job, and the stricter warnings that keep each conversion visible.
add_library(demo_program_options INTERFACE)
target_compile_options(
  demo_program_options
  INTERFACE -fno-exceptions
            -fno-rtti
            -Wconversion
            -Wformat=2
            -Wold-style-cast
            -Wimplicit-fallthrough)
if(DEMO_COVERAGE)
  # Only the programs' own code is counted; their tests and the preload libraries are not.
  target_compile_options(demo_program_options INTERFACE --coverage)
endif()

# demo_library(NAME SOURCES...): the logic of a subsystem, linked by its program and its tests.
function(demo_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE demo_program_options)
endfunction()

# demo_coverage_flush(TARGET): in the coverage build, an executable built with the programs'
# options writes its counts however it ends (cmake/coverage_flush.cpp says how).
function(demo_coverage_flush name)
  if(DEMO_COVERAGE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/coverage_flush.cpp)
    target_link_options(${name} PRIVATE -Wl,--wrap=_exit)
  endif()
endfunction()

# demo_program(NAME SOURCES... [LIBRARIES libs...]): one deliverable, built into bin/, with the
# guards that every main sets up first (common/process_start.h).
function(demo_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE demo_program_options process_start ${arg_LIBRARIES})
  # Only libc is loaded at run time. The sanitizer build keeps the shared C++ runtime, because its
  # own runtime must see every allocation made through operator new.
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  if(NOT DEMO_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  demo_coverage_flush(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DEMO_BIN_DIR})
  set_property(GLOBAL APPEND PROPERTY DEMO_PROGRAMS ${name})
endfunction()
