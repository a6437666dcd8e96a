# The public headers: src/<dir>/Vm<Name>.h declaring the global class Vm<Name>, directly or
# through its declaring macro (the handles, their callback classes and VmSettings), and exactly
# the headers they include, followed to the end: VELMORA_PUBLIC_HEADERS and
# VELMORA_INSTALLED_HEADERS (paths below src/). Among themselves they include each other
# relative to their own directory ("VmObject.h", "../api/VmMultiByteBase.h"), which holds in
# the source tree, in the build tree's include directory and in the installed one alike; the
# subsystem form "api/VmObject.h" (from src/) is followed too.
#
# The build tree gets the installed layout: <build>/include/velmora/<dir>/<header>, a link to
# each of these headers and to nothing else, is the include directory that the target hands to
# a project which builds the library inside its own (add_subdirectory, FetchContent). The
# internal headers stay in src/, seen only by the library and by its own tests.
set(_vm_src ${PROJECT_SOURCE_DIR}/src)
file(GLOB _vm_candidates RELATIVE ${_vm_src} CONFIGURE_DEPENDS ${_vm_src}/*/Vm*.h)
set(VELMORA_PUBLIC_HEADERS)
foreach(_h ${_vm_candidates})
  get_filename_component(_name ${_h} NAME_WE)
  file(STRINGS ${_vm_src}/${_h} _decl REGEX "^class ${_name}([ :{]|$)|\\(${_name},")
  if(_decl)
    list(APPEND VELMORA_PUBLIC_HEADERS ${_h})
  endif()
endforeach()
set(VELMORA_INSTALLED_HEADERS)
set(_work ${VELMORA_PUBLIC_HEADERS})
while(_work)
  list(POP_FRONT _work _h)
  if(_h IN_LIST VELMORA_INSTALLED_HEADERS)
    continue()
  endif()
  list(APPEND VELMORA_INSTALLED_HEADERS ${_h})
  # An edit of an installed header may change what it includes: configure again then.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_vm_src}/${_h})
  get_filename_component(_hdir ${_h} DIRECTORY)
  file(STRINGS ${_vm_src}/${_h} _incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(_i ${_incs})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" _i "${_i}")
    # Relative to the including header first (as the compiler looks), then from src/.
    set(_rel)
    if(EXISTS ${_vm_src}/${_hdir}/${_i})
      cmake_path(SET _rel NORMALIZE "${_hdir}/${_i}")
    elseif(_i MATCHES "^[a-z0-9]+/" AND EXISTS ${_vm_src}/${_i})
      set(_rel ${_i})
    endif()
    if(_rel)
      if(_rel MATCHES "^\\.\\./")
        message(FATAL_ERROR "installed header ${_h} includes ${_i}, outside src/")
      endif()
      list(APPEND _work ${_rel})
    endif()
  endforeach()
endwhile()
list(SORT VELMORA_INSTALLED_HEADERS)

# The build tree's include directory, made anew at each configure so that a header that left
# the set leaves no link behind. The compiler names an included header by the path it found it
# at, so the relative includes among the linked headers stay inside include/velmora/.
set(VELMORA_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
file(REMOVE_RECURSE ${VELMORA_BUILD_INCLUDE_DIR}/velmora)
foreach(_h ${VELMORA_INSTALLED_HEADERS})
  get_filename_component(_d ${_h} DIRECTORY)
  file(MAKE_DIRECTORY ${VELMORA_BUILD_INCLUDE_DIR}/velmora/${_d})
  file(CREATE_LINK ${_vm_src}/${_h} ${VELMORA_BUILD_INCLUDE_DIR}/velmora/${_h} SYMBOLIC)
endforeach()

# The lists, for the install and header tests: the public headers, then every installed one.
string(REPLACE ";" "\n" _pub_lines "${VELMORA_PUBLIC_HEADERS}")
string(REPLACE ";" "\n" _all_lines "${VELMORA_INSTALLED_HEADERS}")
file(WRITE ${PROJECT_BINARY_DIR}/velmora-public-headers.txt "${_pub_lines}\n")
file(WRITE ${PROJECT_BINARY_DIR}/velmora-installed-headers.txt "${_all_lines}\n")
