# qd_library(<target> [LABEL <label>] [PCH none|std|runtime|qt] [DEPS <targets...>]
#            [TEST_DEPS <targets...>] [EXCLUDE <file names...>] [SUBDIRS <folders...>])
#
# One static library per folder: every *.cpp of the folder except *_test.cpp
# and *_fuzz.cpp. SUBDIRS adds the files of sub-folders (relative to the
# folder) to the same library, its tests and its fuzzers: parts of one layer
# that call each other both ways, such as the interpreter's evaluator and its
# statement runner. The folder's *_test.cpp files make one GoogleTest executable,
# <target>_test; each of its test suites is a CTest entry of its own,
# <target>.<Suite>, under the label of the folder's layer, so that ctest -j
# spreads them over the cores (cmake/QdTestList.cmake lists them when ctest
# starts).
# *_fuzz.cpp files become libFuzzer targets when QD_FUZZ is on; otherwise one
# with a seed corpus folder <name>_corpus/ beside it becomes a test that runs
# the corpus and a fixed set of its mutations (tools/fuzz_corpus).
# PCH names the precompiled headers of the library's files, its tests and its
# fuzzers (with QD_PCH on): none, std (the standard library headers most files
# read; for sys/ and automation/, which stand below the runtime types),
# runtime (those and the runtime types of automation/, the default) or qt
# (those and the Qt Widgets headers of the window layers).
# With QD_TEST_LABELS set (a regular expression of labels, as in the asan
# preset) only the tests of matching labels are made; the target qd_tests
# builds every test made and what the tests start.
# With QD_UNITY_LIBS on (the asan preset) the library and its corpus runners
# compile QD_UNITY_BATCH files at a time as one unit, as the test executables do.
# The repository root is searched only by quoted includes (-iquote), so that
# our sys/file.h and sys/socket.h never stand in for the system headers of the
# same names that <...> includes reach.
function(qd_project_includes target scope)
  target_compile_options(${target} ${scope} "SHELL:-iquote ${PROJECT_SOURCE_DIR}")
endfunction()

# The precompiled headers. Each kind is compiled once per build tree, for
# libraries and once more for tests (which compile with other options and
# also read GoogleTest), by a carrier target that the others reuse: a header
# set compiled per target would cost more than it saves in the small ones.
# A target whose options the compiler finds incompatible reads the headers
# as text, so the result never depends on the precompiled form.
option(QD_PCH "Precompile the headers most files read" ON)
set(QD_PCH_STD <algorithm> <cstddef> <cstdint> <functional> <map> <memory> <optional> <set> <span>
    <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(QD_PCH_RUNTIME ${QD_PCH_STD} [["automation/variant.h"]] [["automation/error.h"]] [["automation/text.h"]]
    [["automation/conv.h"]])
set(QD_PCH_QT ${QD_PCH_RUNTIME} <QCheckBox> <QComboBox> <QImage> <QLineEdit> <QListWidget> <QPainter>
    <QPlainTextEdit> <QPushButton> <QScrollBar> <QWidget>)

# Makes <target> reuse the precompiled headers of <kind> (std, runtime or qt)
# for library files, or for test files when <for_tests> is true.
function(qd_use_pch target kind for_tests)
  if(NOT QD_PCH OR kind STREQUAL "none")
    return()
  endif()
  string(TOUPPER "${kind}" upper)
  if(NOT DEFINED QD_PCH_${upper})
    message(FATAL_ERROR "qd_library: unknown PCH kind '${kind}' for ${target}")
  endif()
  set(carrier qd_pch_${kind})
  if(for_tests)
    string(APPEND carrier _test)
  endif()
  if(NOT TARGET ${carrier})
    add_library(${carrier} OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch_carrier.cpp")
    qd_project_includes(${carrier} PRIVATE)
    set(headers ${QD_PCH_${upper}})
    if(kind STREQUAL "qt")
      target_link_libraries(${carrier} PRIVATE Qt6::Widgets Qt6::WebEngineWidgets Qt6::WebChannel)
    endif()
    if(for_tests)
      target_compile_options(${carrier} PRIVATE -g1 ${QD_TEST_OPTIMIZE})
      target_link_libraries(${carrier} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${carrier} PRIVATE ${headers})
    set_property(GLOBAL APPEND PROPERTY QD_PCH_TARGETS ${carrier})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${carrier})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC drops the system-header mark of precompiled standard headers, so its
    # optimiser's false -Warray-bounds reports inside std::basic_string (which
    # it keeps quiet for headers read as text) reach our files: shown, not fatal.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>)
  endif()
endfunction()

# True when tests of <label> are made in this build tree.
function(qd_label_tested out label)
  if(NOT QD_TEST_LABELS OR label MATCHES "^(${QD_TEST_LABELS})$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Registers the test suites of executable <exe> one by one when ctest starts.
function(qd_add_gtest exe prefix label)
  set(list_script "${PROJECT_SOURCE_DIR}/cmake/QdTestList.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${list_script}]==])
qd_list_tests(
  EXECUTABLE [==[$<TARGET_FILE:${exe}>]==]
  PREFIX [==[${prefix}]==]
  LABEL [==[${label}]==]
  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  ENVIRONMENT [==[QD_BINARY_DIR=${PROJECT_BINARY_DIR}]==] [==[QD_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==]
  OUTPUT [==[${CMAKE_CURRENT_BINARY_DIR}/${exe}_tests.cmake]==]
  SCRIPT [==[${list_script}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

function(qd_library target)
  cmake_parse_arguments(QL "" "LABEL;PCH" "DEPS;TEST_DEPS;EXCLUDE;SUBDIRS" ${ARGN})
  set(pch "${QL_PCH}")
  if(NOT pch)
    set(pch runtime)
  endif()
  set(label "${QL_LABEL}")
  if(NOT label)
    set(label "core")
  endif()
  qd_label_tested(tested "${label}")
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(sub IN LISTS QL_SUBDIRS)
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp")
  endforeach()
  file(GLOB all_sources CONFIGURE_DEPENDS ${patterns})
  set(sources)
  set(tests)
  set(fuzzers)
  foreach(src IN LISTS all_sources)
    get_filename_component(base "${src}" NAME)
    if(base IN_LIST QL_EXCLUDE)
      continue()
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND tests "${src}")
    elseif(src MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzzers "${src}")
    else()
      list(APPEND sources "${src}")
    endif()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    qd_project_includes(${target} PUBLIC)
    target_link_libraries(${target} PUBLIC ${QL_DEPS})
    # At -O0 most of a library file's compile time is reading headers, so the
    # sanitizer tree reads them once per unit of a few files; names local to
    # a library file must then differ from those of the library's other
    # files. The plain tree (the product) compiles each file alone.
    if(QD_UNITY_LIBS)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QD_UNITY_BATCH})
    endif()
    qd_use_pch(${target} ${pch} FALSE)
  else()
    add_library(${target} INTERFACE)
    qd_project_includes(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${QL_DEPS})
  endif()

  if(tests AND tested)
    add_executable(${target}_test ${tests})
    # Line tables are all a failing test's backtrace needs; full debug
    # information costs a third more time to compile the test files. The test
    # files are most of the compile time but little of the run time, which the
    # code under test takes: they compile with QD_TEST_OPTIMIZE.
    target_compile_options(${target}_test PRIVATE -g1 ${QD_TEST_OPTIMIZE})
    # The test files of a folder mostly read the same headers: compiled a few
    # at a time as one translation unit, they read them once. Names local to
    # a test file must therefore differ from those of the folder's other test
    # files.
    set_target_properties(${target}_test PROPERTIES UNITY_BUILD ${QD_UNITY_TESTS}
                                                    UNITY_BUILD_BATCH_SIZE ${QD_UNITY_BATCH})
    target_link_libraries(${target}_test PRIVATE ${target} ${QL_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    qd_use_pch(${target}_test ${pch} TRUE)
    qd_add_gtest(${target}_test ${target} "${label}")
    set_property(GLOBAL APPEND PROPERTY QD_TEST_TARGETS ${target}_test)
  endif()

  if(QD_FUZZ AND fuzzers)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname "${f}" NAME_WE)
      add_executable(${fname} "${f}")
      target_compile_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${fname} PRIVATE ${target})
    endforeach()
  elseif(fuzzers AND tested)
    # Without a fuzzing engine, a fuzzer that has a seed corpus beside it
    # (<name>_corpus/) runs that corpus and a fixed number of mutations of it
    # as an ordinary test, under the sanitizers in the asan preset.
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname "${f}" NAME_WE)
      get_filename_component(fdir "${f}" DIRECTORY)
      set(corpus "${fdir}/${fname}_corpus")
      if(IS_DIRECTORY "${corpus}")
        add_executable(${fname}_corpus "${f}" "${PROJECT_SOURCE_DIR}/tools/fuzz_corpus/corpus_runner.cpp")
        target_link_libraries(${fname}_corpus PRIVATE ${target})
        if(QD_UNITY_LIBS)
          set_target_properties(${fname}_corpus PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QD_UNITY_BATCH})
        endif()
        qd_use_pch(${fname}_corpus ${pch} FALSE)
        add_test(NAME ${fname} COMMAND ${fname}_corpus "${corpus}" 200)
        set_tests_properties(${fname} PROPERTIES LABELS "${label}" TIMEOUT 600)
        set_property(GLOBAL APPEND PROPERTY QD_TEST_TARGETS ${fname}_corpus)
      endif()
    endforeach()
  endif()
endfunction()

# qd_tests: every test executable made in this tree, run after the folders
# are added (a test's own add_dependencies bring in the binaries it starts).
# qd_pch: the precompiled headers alone, which every other compile waits for
# (scripts/test.sh builds them first, at full priority, in both trees).
function(qd_add_tests_target)
  get_property(carriers GLOBAL PROPERTY QD_PCH_TARGETS)
  add_custom_target(qd_pch)
  if(carriers)
    add_dependencies(qd_pch ${carriers})
  endif()
  get_property(targets GLOBAL PROPERTY QD_TEST_TARGETS)
  add_custom_target(qd_tests)
  if(targets)
    add_dependencies(qd_tests ${targets})
  endif()
  if(TARGET qd_templates)
    add_dependencies(qd_tests qd_templates)
  endif()
endfunction()
