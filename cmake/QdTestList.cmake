# Included by ctest for each GoogleTest executable: registers every test of
# the executable as a CTest entry of its own, <prefix>.<Suite>.<Test>, run
# with --gtest_filter. The list comes from --gtest_list_tests and is kept in
# OUTPUT until the executable (or this script) is newer than it.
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
    string(JOIN ";" env ${T_ENVIRONMENT})
    set(script "")
    set(suite "")
    foreach(line IN LISTS lines)
      # Drop the "  # GetParam() = ..." and "  # TypeParam = ..." notes.
      string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
      if(line MATCHES "^[ ]+([^ ]+)$")
        set(name "${CMAKE_MATCH_1}")
        set(full "${suite}${name}")
        set(id "${T_PREFIX}.${full}")
        string(APPEND script "add_test([==[${id}]==] [==[${T_EXECUTABLE}]==] [==[--gtest_filter=${full}]==])\n")
        string(APPEND script "set_tests_properties([==[${id}]==] PROPERTIES LABELS [==[${T_LABEL}]==] "
                             "WORKING_DIRECTORY [==[${T_WORKING_DIRECTORY}]==] ENVIRONMENT [==[${env}]==]")
        if(name MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
          string(APPEND script " DISABLED TRUE")
        endif()
        string(APPEND script ")\n")
      elseif(line MATCHES "^([^ ]+\\.)$")
        set(suite "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    file(WRITE "${T_OUTPUT}" "${script}")
  endif()
  include("${T_OUTPUT}")
endfunction()
