# Compile settings shared by every target of our own code.
#
# Several results are specified to the bit, so floating-point contraction
# stays off and no fast-math or host-specific code generation is used.
add_library(orvi_settings INTERFACE)
target_compile_options(orvi_settings INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(ORVI_WERROR)
  target_compile_options(orvi_settings INTERFACE -Werror)
endif()
target_include_directories(orvi_settings INTERFACE ${PROJECT_SOURCE_DIR})
if(ORVI_SANITIZE)
  set(_orvi_san -fsanitize=address,undefined,float-divide-by-zero,float-cast-overflow
                -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(orvi_settings INTERFACE ${_orvi_san})
  target_link_options(orvi_settings INTERFACE ${_orvi_san})
endif()

# A directory that has no sources yet still gives a static library, built
# from this empty unit, so that the layers above link it unchanged.
set(ORVI_EMPTY_SOURCE ${PROJECT_BINARY_DIR}/orvi_empty.cpp)
if(NOT EXISTS ${ORVI_EMPTY_SOURCE})
  file(WRITE ${ORVI_EMPTY_SOURCE} "// No sources in this directory yet.\n")
endif()

# The layer of the calling directory:
#   orvi_add_layer(<target> [EXCLUDE <file>...] [LINKS <target>...]
#                  [TESTS_WITH <target>...])
# builds the static library <target> from the directory's *.cpp, without
# its *_variant.cpp units (see orvi_add_variants) and the EXCLUDE files, and
# links it PUBLIC to the LINKS, the layers right below it. tests/<dir>, the
# directory's tests, link <target> and the TESTS_WITH targets only, so that
# code reaching up the layers fails to link there.
function(orvi_add_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE;LINKS;TESTS_WITH")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _sources EXCLUDE REGEX "_variant\\.cpp$")
  foreach(_file IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
  endforeach()
  if(NOT _sources)
    set(_sources ${ORVI_EMPTY_SOURCE})
  endif()
  add_library(${target} STATIC ${_sources})
  target_link_libraries(${target} PUBLIC orvi_settings ${arg_LINKS})
  orvi_register_tests(${target} ${arg_TESTS_WITH})
endfunction()

# Adds the *.cpp of the calling directory to the layer <target> made in
# another directory (the filter's code is one layer over three directories),
# its *_variant.cpp units to that layer's two VARIANTS targets:
#   orvi_add_layer_sources(<target> [VARIANTS <serial> <mpi>]
#                          [TESTS_WITH <target>...])
function(orvi_add_layer_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "VARIANTS;TESTS_WITH")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_variant ${_sources})
  list(FILTER _sources EXCLUDE REGEX "_variant\\.cpp$")
  list(FILTER _variant INCLUDE REGEX "_variant\\.cpp$")
  if(_sources)
    target_sources(${target} PRIVATE ${_sources})
  endif()
  if(_variant)
    if(NOT arg_VARIANTS)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} has *_variant.cpp units but no VARIANTS targets")
    endif()
    foreach(_v IN LISTS arg_VARIANTS)
      target_sources(${_v}_units PRIVATE ${_variant})
    endforeach()
  endif()
  orvi_register_tests(${target} ${arg_TESTS_WITH})
endfunction()

# The units of the calling directory whose code differs between the
# single-process and the MPI build (*_variant.cpp) are compiled twice:
#   orvi_add_variants(<layer> <serial target> <mpi target>)
# <serial target> and <mpi target> each complete <layer> for one build; only
# the MPI one sees ORVI_WITH_MPI=1 and links MPI. The layer calls into its
# variant units and back, so the units (in <target>_units) are linked whole,
# wherever the program's link line puts them.
function(orvi_add_variants layer serial mpi)
  file(GLOB _variant CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_variant.cpp)
  if(NOT _variant)
    set(_variant ${ORVI_EMPTY_SOURCE})
  endif()
  add_library(${serial}_units STATIC ${_variant})
  target_link_libraries(${serial}_units PUBLIC ${layer})
  add_library(${serial} INTERFACE)
  target_link_libraries(${serial} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${serial}_units>")

  add_library(${mpi}_units STATIC ${_variant})
  target_compile_definitions(${mpi}_units PUBLIC ORVI_WITH_MPI=1)
  target_link_libraries(${mpi}_units PUBLIC ${layer} MPI::MPI_CXX)
  add_library(${mpi} INTERFACE)
  target_link_libraries(${mpi} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${mpi}_units>")
endfunction()

# Records that the tests of the calling directory link these targets; the
# tests of lib/<dir> and of any other <dir> are in tests/<dir>, and
# tests/CMakeLists.txt makes one executable of each such directory.
function(orvi_register_tests)
  file(RELATIVE_PATH _dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^lib/" "" _dir "${_dir}")
  string(REPLACE "/" "_" _name "${_dir}")
  set_property(GLOBAL APPEND PROPERTY ORVI_TEST_DIRS ${_dir})
  set_property(GLOBAL PROPERTY ORVI_TEST_LINKS_${_name} ${ARGN})
endfunction()

# A test executable from the sources given, linked to the test support;
# each GoogleTest case becomes a CTest test. The caller links the layer.
function(orvi_add_test_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvi_test_support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORVI_PYTHON=/usr/bin/python3")
endfunction()

# A test run under the MPI launcher with np processes. Open MPI refuses root
# without the flag, and CI runs as root.
function(orvi_add_mpi_test name target np)
  add_test(NAME ${name}
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${np}
            --allow-run-as-root --oversubscribe ${MPIEXEC_PREFLAGS}
            $<TARGET_FILE:${target}> ${MPIEXEC_POSTFLAGS} ${ARGN})
  set_tests_properties(${name} PROPERTIES PROCESSORS ${np} TIMEOUT 300)
endfunction()

# Under the sanitizers, full leak stacks for tests that run MPI programs: they
# reach through the MPI runtime's own frames, so that the leak suppressions
# for its libraries match.
#   orvi_full_leak_stacks(<test>...)
function(orvi_full_leak_stacks)
  if(ORVI_SANITIZE)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "LSAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  endif()
endfunction()
