# Third-party dependencies, all from Debian packages.
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(MPI REQUIRED COMPONENTS CXX)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# TinyXML version 1 (not tinyxml2).
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)

# NTL: GF(2) polynomial arithmetic; it needs GMP.
find_path(NTL_INCLUDE_DIR NTL/GF2X.h REQUIRED)
find_library(NTL_LIBRARY ntl REQUIRED)
find_library(GMP_LIBRARY gmp REQUIRED)
add_library(orvi::ntl INTERFACE IMPORTED)
target_include_directories(orvi::ntl INTERFACE ${NTL_INCLUDE_DIR})
target_link_libraries(orvi::ntl INTERFACE ${NTL_LIBRARY} ${GMP_LIBRARY} Threads::Threads)

# dSFMT with the Mersenne exponent 19937.
find_path(DSFMT_INCLUDE_DIR dSFMT.h REQUIRED)
find_library(DSFMT_LIBRARY NAMES dSFMT-19937 REQUIRED)
add_library(orvi::dsfmt INTERFACE IMPORTED)
target_include_directories(orvi::dsfmt INTERFACE ${DSFMT_INCLUDE_DIR})
target_compile_definitions(orvi::dsfmt INTERFACE DSFMT_MEXP=19937)
target_link_libraries(orvi::dsfmt INTERFACE ${DSFMT_LIBRARY})

if(ORVI_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ORVI_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
