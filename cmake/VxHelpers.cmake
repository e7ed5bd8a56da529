# One helper per kind of target. Every target of the suite lands in one output tree:
# programs, shared libraries and plug-ins in bin/ (with Resources/ beside them), so that
# each finds the others through an $ORIGIN-relative RPATH. Tests and benchmarks land there too.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)
set(VX_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)
set(VX_RESOURCE_DIR ${VX_OUTPUT_DIR}/Resources)
file(MAKE_DIRECTORY ${VX_RESOURCE_DIR})

include(GoogleTest)

# Settings every target of ours shares: warnings, Qt-6-clean code, hidden symbols.
function(vx_target_defaults target)
  # Source paths in log entries (and every __FILE__) are relative to the source tree, whether
  # the build names a source absolutely or relative to the build folder.
  file(RELATIVE_PATH source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" source_from_build "${source_from_build}")
  target_compile_options(${target} PRIVATE -Wall -Wextra "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
  if(source_from_build)
    target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${source_from_build}/=")
  endif()
  # ccache leaves prefix maps out of its direct-mode hash: a define keeps objects built without
  # them from being reused.
  target_compile_definitions(${target} PRIVATE VX_SOURCE_RELATIVE_FILE_NAMES)
  target_compile_definitions(${target} PRIVATE
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00
    QT_NO_FOREACH
    QT_MESSAGELOGCONTEXT
    VX_VERSION_TEXT="2.2.0"
    VX_BUILD_ID_TEXT="${VX_BUILD_ID}")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN"
    BUILD_RPATH "$ORIGIN")
endfunction()

function(_vx_include_dirs target)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endfunction()

# vx_add_library(<name> [STATIC|SHARED] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Public headers in include/<lower-case name>/, private ones in src/. A shared library
# gets VX_BUILDING_<NAME> defined while it is built, for its export macro in api.h.
function(vx_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  vx_target_defaults(${name})
  _vx_include_dirs(${name})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE VX_BUILDING_${upper})
  if(A_STATIC)
    target_compile_definitions(${name} PUBLIC VX_STATIC_${upper})
  endif()
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# vx_limit_exports(<target> <symbol>...): a linker version script that keeps the named
# symbols as the library's only exports (hidden visibility alone still lets template
# instances over exported types out).
function(vx_limit_exports target)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARGN "; " globals)
  file(GENERATE OUTPUT ${map} CONTENT "{\n  global: ${globals};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# vx_add_plugin(<name> SOURCES ... [LIBS ...] [ENTRY_POINTS ...]): a library loaded by name
# at run time (lib<name>.so beside the programs); only its entry points are exported
# (default "create" and "destroy").
function(vx_add_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENTRY_POINTS" ${ARGN})
  if(NOT A_ENTRY_POINTS)
    set(A_ENTRY_POINTS create destroy)
  endif()
  add_library(${name} MODULE ${A_SOURCES})
  vx_target_defaults(${name})
  _vx_include_dirs(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  vx_limit_exports(${name} ${A_ENTRY_POINTS})
endfunction()

# vx_add_program(<name> SOURCES ... [LIBS ...])
function(vx_add_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  vx_target_defaults(${name})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# vx_add_tests(<name> LABEL <label> SOURCES ... [LIBS ...] [TIMEOUT s])
# One GoogleTest executable per library, its cases registered with CTest under <label>.
# VxTestMain gives every test process a QApplication (offscreen) and its own temporary
# data and configuration folders.
function(vx_add_tests name)
  cmake_parse_arguments(A "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # SERIAL: the cases never run beside each other (one instance of a program per folder).
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${A_SOURCES})
  vx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} VxTestMain GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# vx_add_benchmark(<name> SOURCES ... [LIBS ...]): built, never run as a test.
function(vx_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VX_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  vx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# vx_add_resources(FILES ...): copies files into bin/Resources (again whenever they change).
function(vx_add_resources)
  cmake_parse_arguments(A "" "" "FILES" ${ARGN})
  foreach(f ${A_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(fname ${f} NAME)
    configure_file(${abs} ${VX_RESOURCE_DIR}/${fname} COPYONLY)
  endforeach()
endfunction()
