# Helpers shared by every subsystem's CMakeLists.txt.

set(MORVEXT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2)

# morvext_library(NAME SOURCES ... [DEPENDS ...] [PKG ...])
# A static library whose headers are included as "subsystem/header.h".
function(morvext_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${MORVEXT_WARNINGS})
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY MORVEXT_LIBRARIES ${name})
endfunction()

# morvext_program(NAME SOURCES ... [DEPENDS ...] [SUBDIR dir])
# A program built straight into the program folder (or a folder inside it).
function(morvext_program name)
  cmake_parse_arguments(ARG "" "SUBDIR" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MORVEXT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set(dir ${MORVEXT_PROGRAM_DIR})
  if(ARG_SUBDIR)
    set(dir ${MORVEXT_PROGRAM_DIR}/${ARG_SUBDIR})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  set_property(GLOBAL APPEND PROPERTY MORVEXT_STAGED_TARGETS ${name})
endfunction()

# morvext_stage(TARGET name FILES ... [DESTINATION subdir])
# Copies data files into the program folder whenever they change.
function(morvext_stage)
  cmake_parse_arguments(ARG "" "TARGET;DESTINATION" "FILES" ${ARGN})
  set(dir ${MORVEXT_PROGRAM_DIR})
  if(ARG_DESTINATION)
    set(dir ${MORVEXT_PROGRAM_DIR}/${ARG_DESTINATION})
  endif()
  set(outputs)
  foreach(file ${ARG_FILES})
    get_filename_component(base ${file} NAME)
    get_filename_component(abs ${file} ABSOLUTE)
    add_custom_command(OUTPUT ${dir}/${base}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${dir}/${base}
      DEPENDS ${abs} VERBATIM)
    list(APPEND outputs ${dir}/${base})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY MORVEXT_STAGED_TARGETS ${ARG_TARGET})
endfunction()

# morvext_test(NAME [UNIT] SOURCES ... DEPENDS ... [LABELS ...] [PROPERTIES ...])
# A GoogleTest program; each test case becomes one CTest test. UNIT marks a
# fast, self-contained program: it gets the label "unit" and is the one kind
# the sanitizer build makes and runs (target unit_tests).
include(GoogleTest)
function(morvext_test name)
  cmake_parse_arguments(ARG "UNIT" "" "SOURCES;DEPENDS;LABELS;PROPERTIES" ${ARGN})
  if(MORVEXT_SANITIZE AND NOT ARG_UNIT)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${MORVEXT_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    MORVEXT_PROGRAM_DIR="${MORVEXT_PROGRAM_DIR}"
    MORVEXT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MORVEXT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ARG_UNIT)
    list(APPEND ARG_LABELS unit)
    set_property(GLOBAL APPEND PROPERTY MORVEXT_UNIT_TEST_TARGETS ${name})
  elseif(MORVEXT_SANITIZE)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${ARG_PROPERTIES})
  # The discovery flattens list values of PROPERTIES ("LABELS a;b" would
  # give LABELS a and a property named b), so the labels (and the sanitizer
  # settings) are set by a file CTest reads after the discovered tests.
  set(properties)
  if(ARG_LABELS)
    string(APPEND properties " LABELS \"${ARG_LABELS}\"")
  endif()
  if(MORVEXT_SANITIZE)
    string(APPEND properties " ENVIRONMENT \"LSAN_OPTIONS=suppressions="
      "${CMAKE_SOURCE_DIR}/tests/sanitizer/leaks.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1\"")
  endif()
  if(properties)
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties_file}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES${properties})\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
  endif()
endfunction()
