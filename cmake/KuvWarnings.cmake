# The warning set of our own code, given to each of our targets (not to the
# third-party sources we compile: the LZMA SDK, and GoogleTest in the cross
# builds, keep their own). With KUV_WARNINGS_AS_ERRORS on, as in the presets
# CI uses, any warning fails the build.
#
#   kuv_apply_warnings()  at the end of the top-level file: every library and
#                         program defined under the source folder, except
#                         those with the property KUV_THIRD_PARTY.
option(KUV_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)

set(KUV_WARNINGS_GNU
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wcast-align -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough -Wmissing-declarations
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast>)
set(KUV_WARNINGS_GCC -Wmisleading-indentation -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
# Clang only: GCC 12 at -O2 reports "potential null pointer dereference" in
# its own library's inlined string, vector and stream code.
set(KUV_WARNINGS_CLANG -Wnull-dereference)
set(KUV_WARNINGS_MSVC
    /W4 /permissive- /w14242 /w14254 /w14263 /w14265 /w14287 /we4289 /w14296 /w14311 /w14545 /w14546 /w14547
    /w14549 /w14555 /w14619 /w14640 /w14826 /w14905 /w14906 /w14928)

function(kuv_target_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE ${KUV_WARNINGS_MSVC})
  else()
    target_compile_options(${target} PRIVATE ${KUV_WARNINGS_GNU})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE ${KUV_WARNINGS_GCC})
    else()
      target_compile_options(${target} PRIVATE ${KUV_WARNINGS_CLANG})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ${KUV_WARNINGS_AS_ERRORS})
endfunction()

# The buildable targets of folder `dir` and of the folders under it that lie
# inside the source folder.
function(kuv_targets_under out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${sub} NORMALIZE inside)
    if(inside)
      kuv_targets_under(more ${sub})
      list(APPEND targets ${more})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kuv_apply_warnings)
  kuv_targets_under(targets ${CMAKE_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(thirdParty ${target} KUV_THIRD_PARTY)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT thirdParty)
      kuv_target_warnings(${target})
    endif()
  endforeach()
endfunction()
