# Included by ctest for each GoogleTest executable: registers every test
# suite of the executable as a CTest entry of its own, <prefix>.<Suite>, run
# with --gtest_filter=<Suite>.* (one process per suite: a process costs more
# to start under the sanitizers than most tests take). The list comes from
# --gtest_list_tests and is kept in OUTPUT until the executable (or this
# script) is newer than it. A suite whose tests are all DISABLED_ is a
# disabled entry. Each entry's line is preceded by "# cases <id> <N>", the
# number of its tests that run (scripts/test.sh adds them up).
function(qd_list_tests)
  cmake_parse_arguments(T "" "EXECUTABLE;PREFIX;LABEL;WORKING_DIRECTORY;OUTPUT;SCRIPT" "ENVIRONMENT" ${ARGN})
  if(NOT EXISTS "${T_EXECUTABLE}")
    # Not built: one entry that fails, so that a missing build is not a pass.
    add_test("${T_PREFIX}.NOT_BUILT" "${T_EXECUTABLE}")
    set_tests_properties("${T_PREFIX}.NOT_BUILT" PROPERTIES LABELS "${T_LABEL}")
    return()
  endif()
  if(NOT EXISTS "${T_OUTPUT}" OR NOT "${T_OUTPUT}" IS_NEWER_THAN "${T_EXECUTABLE}"
     OR NOT "${T_OUTPUT}" IS_NEWER_THAN "${T_SCRIPT}" OR NOT "${T_OUTPUT}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    execute_process(COMMAND "${T_EXECUTABLE}" --gtest_list_tests
      WORKING_DIRECTORY "${T_WORKING_DIRECTORY}"
      TIMEOUT 120
      RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${T_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
    endif()
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    # A last empty line closes the last suite.
    list(APPEND lines "")
    string(JOIN ";" env ${T_ENVIRONMENT})
    set(script "")
    set(suite "")
    set(enabled 0)
    set(cases 0)
    foreach(line IN LISTS lines)
      # Drop the "  # GetParam() = ..." and "  # TypeParam = ..." notes.
      string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
      if(line MATCHES "^[ ]+([^ ]+)$")
        math(EXPR cases "${cases} + 1")
        if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
          math(EXPR enabled "${enabled} + 1")
        endif()
        continue()
      endif()
      if(cases GREATER 0)
        set(id "${T_PREFIX}.${suite}")
        string(APPEND script "# cases ${id} ${enabled}\n")
        string(APPEND script "add_test([==[${id}]==] [==[${T_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
        string(APPEND script "set_tests_properties([==[${id}]==] PROPERTIES LABELS [==[${T_LABEL}]==] "
                             "WORKING_DIRECTORY [==[${T_WORKING_DIRECTORY}]==] ENVIRONMENT [==[${env}]==]")
        if(enabled EQUAL 0)
          string(APPEND script " DISABLED TRUE")
        endif()
        string(APPEND script ")\n")
      endif()
      set(cases 0)
      set(enabled 0)
      if(line MATCHES "^([^ ]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    file(WRITE "${T_OUTPUT}" "${script}")
  endif()
  include("${T_OUTPUT}")
endfunction()
