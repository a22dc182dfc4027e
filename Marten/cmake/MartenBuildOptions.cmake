# Every target of marten, and of a project that builds marten in its tree,
# links this interface target privately, so the warning and sanitizer
# settings stay out of CMAKE_CXX_FLAGS and off consumers.
if(TARGET marten_build_options)
  return()
endif()
add_library(marten_build_options INTERFACE)
target_compile_features(marten_build_options INTERFACE cxx_std_20)
if(MSVC)
  target_compile_options(marten_build_options INTERFACE /W4 $<$<BOOL:${MARTEN_WERROR}>:/WX>)
else()
  target_compile_options(marten_build_options INTERFACE -Wall -Wextra -Wpedantic
      $<$<BOOL:${MARTEN_WERROR}>:-Werror>)
endif()
if(MARTEN_SANITIZE)
  target_compile_options(marten_build_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(marten_build_options INTERFACE -fsanitize=address,undefined)
endif()
