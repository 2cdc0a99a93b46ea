# deps.cmake: find the libraries
cmake_minimum_required(VERSION 3.16)
set(VELM_DEPS "qpdf;freetype" CACHE STRING "libraries # not a comment")
#[[ a bracket comment
   over two lines ]]
foreach(dep IN LISTS VELM_DEPS)
  find_library(${dep}_LIB NAMES ${dep} REQUIRED)
  if(NOT ${dep}_LIB)
    message(FATAL_ERROR "missing \"${dep}\"")
  endif()
endforeach()
set(DOC [=[a bracket argument with ]] inside]=])
