# qd_library(<target> [LABEL <label>] [DEPS <targets...>] [TEST_DEPS <targets...>]
#            [EXCLUDE <file names...>] [SUBDIRS <folders...>])
#
# One static library per folder: every *.cpp of the folder except *_test.cpp
# and *_fuzz.cpp. SUBDIRS adds the files of sub-folders (relative to the
# folder) to the same library, its tests and its fuzzers: parts of one layer
# that call each other both ways, such as the interpreter's evaluator and its
# statement runner. The folder's *_test.cpp files make one GoogleTest executable,
# <target>_test, registered with CTest under the label of the folder's layer.
# *_fuzz.cpp files become libFuzzer targets when QD_FUZZ is on; otherwise one
# with a seed corpus folder <name>_corpus/ beside it becomes a test that runs
# the corpus and a fixed set of its mutations (tools/fuzz_corpus).
# The repository root is searched only by quoted includes (-iquote), so that
# our sys/file.h and sys/socket.h never stand in for the system headers of the
# same names that <...> includes reach.
function(qd_project_includes target scope)
  target_compile_options(${target} ${scope} "SHELL:-iquote ${PROJECT_SOURCE_DIR}")
endfunction()

function(qd_library target)
  cmake_parse_arguments(QL "" "LABEL" "DEPS;TEST_DEPS;EXCLUDE;SUBDIRS" ${ARGN})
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
  else()
    add_library(${target} INTERFACE)
    qd_project_includes(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${QL_DEPS})
  endif()

  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${QL_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${target} COMMAND ${target}_test)
    set(label "${QL_LABEL}")
    if(NOT label)
      set(label "core")
    endif()
    set_tests_properties(${target} PROPERTIES LABELS "${label}"
      ENVIRONMENT "QD_BINARY_DIR=${PROJECT_BINARY_DIR};QD_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()

  if(QD_FUZZ AND fuzzers)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname "${f}" NAME_WE)
      add_executable(${fname} "${f}")
      target_compile_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${fname} PRIVATE ${target})
    endforeach()
  elseif(fuzzers)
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
        add_test(NAME ${fname} COMMAND ${fname}_corpus "${corpus}" 200)
        set(label "${QL_LABEL}")
        if(NOT label)
          set(label "core")
        endif()
        set_tests_properties(${fname} PROPERTIES LABELS "${label}" TIMEOUT 600)
      endif()
    endforeach()
  endif()
endfunction()
