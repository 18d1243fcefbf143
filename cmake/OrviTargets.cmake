# Compile settings shared by every target of our own code.
#
# Several results are specified to the bit, so floating-point contraction
# stays off and no fast-math or host-specific code generation is used.
add_library(orvi_settings INTERFACE)
target_compile_options(orvi_settings INTERFACE
  -Wall -Wextra -Werror -ffp-contract=off -fno-fast-math)
target_include_directories(orvi_settings INTERFACE ${PROJECT_SOURCE_DIR})
if(ORVI_SANITIZE)
  set(_orvi_san -fsanitize=address,undefined,float-divide-by-zero,float-cast-overflow
                -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(orvi_settings INTERFACE ${_orvi_san})
  target_link_options(orvi_settings INTERFACE ${_orvi_san})
endif()

# Sources whose code differs between the single-process and the MPI build
# (files named *_variant.cpp). Everything else is compiled once.
function(orvi_split_variant_sources out_common out_variant)
  set(_common)
  set(_variant)
  foreach(_src IN LISTS ARGN)
    if(_src MATCHES "_variant\\.cpp$")
      list(APPEND _variant ${_src})
    else()
      list(APPEND _common ${_src})
    endif()
  endforeach()
  set(${out_common} ${_common} PARENT_SCOPE)
  set(${out_variant} ${_variant} PARENT_SCOPE)
endfunction()

# A test executable from the sources given; each GoogleTest case becomes a
# CTest test.
function(orvi_add_test_executable name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE orvi orvi_serial orvi_settings GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORVI_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVI_SHARED_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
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
