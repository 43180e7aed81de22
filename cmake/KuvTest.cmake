# kuv_add_test_suite(<suite> <dir> LIBS <libs...> [PROPERTIES <props...>])
# Every <dir>/*Test.cpp becomes one test program <suite>_<Name>; its tests
# are registered with CTest as "<suite>.<Case>.<Test>", so that
# `ctest -R '^proto\.'` runs one layer.
#
# Cross builds (Windows) run each program once under the emulator, as the
# single CTest test "<suite>.<Name>": one wine start per program, not per
# test. Programs that match an entry of KUV_POSIX_ONLY_TESTS (regular
# expressions over <suite>_<Name>) are not built there. A suite's support
# folder (<dir>/support) is one library; as in the program's folders, of a
# <Name>Posix.cpp / <Name>Win32.cpp only the target platform's file is
# built, and a POSIX part without a Windows twin is left out there.
function(kuv_add_test_suite suite dir)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  if(KUV_PLATFORM STREQUAL "Win32")
    foreach(src ${_tests})
      get_filename_component(name ${src} NAME_WE)
      foreach(skip ${KUV_POSIX_ONLY_TESTS})
        if("${suite}_${name}" MATCHES "^${skip}$")
          list(REMOVE_ITEM _tests ${src})
        endif()
      endforeach()
    endforeach()
    if(NOT _tests)
      return()
    endif()
  endif()
  kuv_glob_sources(_support ${dir}/support)
  if(_support)
    add_library(${suite}_support STATIC ${_support})
    target_link_libraries(${suite}_support PUBLIC ${ARG_LIBS} GTest::gtest)
    target_include_directories(${suite}_support PUBLIC ${dir}/support ${CMAKE_SOURCE_DIR})
    set(_libs ${suite}_support)
  else()
    set(_libs ${ARG_LIBS})
  endif()
  foreach(src ${_tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${suite}_${name})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${_libs} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE KUV_BIN_DIR="${KUV_BIN_DIR}"
                               KUV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${suite}.${name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      if(ARG_PROPERTIES)
        set_tests_properties(${suite}.${name} PROPERTIES ${ARG_PROPERTIES})
      endif()
    else()
      gtest_discover_tests(${target} TEST_PREFIX "${suite}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                           PROPERTIES ${ARG_PROPERTIES})
    endif()
  endforeach()
endfunction()
