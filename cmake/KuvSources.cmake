# kuv_glob_sources(<out-var> <dir>)
# Collects the .cpp/.c files of one folder. Platform units come in pairs,
# <Name>Posix.cpp and <Name>Win32.cpp; only the file of the target platform
# is kept.
function(kuv_glob_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(KUV_PLATFORM STREQUAL "Posix")
    list(FILTER _src EXCLUDE REGEX "Win32\\.cpp$")
  else()
    list(FILTER _src EXCLUDE REGEX "Posix\\.cpp$")
  endif()
  set(${out} ${_src} PARENT_SCOPE)
endfunction()
