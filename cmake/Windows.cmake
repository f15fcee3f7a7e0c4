# The Windows build: Tallyleaf.dll, a 32-bit in-process COM server made from
# the same component, builder, general and settings sources as
# libtallyleaf.so, over the Win32 platform layer (platform/windows/), the
# engines reached through COM (engines/windows/) and the COM server plumbing
# (component/windows/). A file in platform/windows/ replaces the platform/
# file of the same name; component/server.cpp, the Linux server plumbing,
# gives way to component/windows/. Each folder's CMakeLists.txt lists what it
# builds in either configuration.
#
# Configured with `cmake --preset windows` (toolchain cmake/mingw-i686.cmake);
# its tests run under wine (scripts/test-windows).

add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 _POSIX_THREAD_SAFE_FUNCTIONS)
add_link_options(-static -static-libgcc -static-libstdc++)
# GCC 12 warns falsely about std::string concatenations when optimising (GCC
# bug 105329); the native build, with another GCC, keeps the warning.
add_compile_options(-Wno-restrict)

# wine's IDL files (mingw-w64 ships none) for `import "oaidl.idl"`, taken
# from the libwine-dev package without installing it.
set(TALLYLEAF_WINE_IDL_DIR "" CACHE PATH "Folder holding oaidl.idl and ocidl.idl (default: extracted from libwine-dev:i386)")
if(NOT TALLYLEAF_WINE_IDL_DIR)
  set(extracted ${CMAKE_BINARY_DIR}/wine-dev)
  set(TALLYLEAF_WINE_IDL_DIR ${extracted}/usr/include/wine/wine/windows)
  if(NOT EXISTS ${TALLYLEAF_WINE_IDL_DIR}/oaidl.idl)
    file(MAKE_DIRECTORY ${extracted})
    execute_process(COMMAND apt-get download libwine-dev:i386
                    WORKING_DIRECTORY ${extracted} RESULT_VARIABLE downloaded OUTPUT_QUIET ERROR_QUIET)
    file(GLOB packages ${extracted}/libwine-dev_*.deb)
    if(NOT packages)
      message(FATAL_ERROR "Could not download libwine-dev:i386 for its IDL files (apt-get download). "
                          "Run scripts/setup, or set TALLYLEAF_WINE_IDL_DIR to a folder with oaidl.idl.")
    endif()
    list(GET packages 0 package)
    execute_process(COMMAND dpkg -x ${package} ${extracted} RESULT_VARIABLE unpacked)
    if(NOT unpacked EQUAL 0 OR NOT EXISTS ${TALLYLEAF_WINE_IDL_DIR}/oaidl.idl)
      message(FATAL_ERROR "Could not unpack ${package} into ${extracted}.")
    endif()
  endif()
endif()
find_program(TALLYLEAF_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
# stdole2.tlb, which every type library imports.
find_path(TALLYLEAF_STDOLE_DIR stdole2.tlb PATHS /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# tallyleaf_idl(<target-prefix> <idl>): compiles an IDL file into a type
# library (<name>.tlb), a header (<name>_h.h) and its GUIDs (<name>_i.c) in
# the current binary folder; sets <prefix>_OUTPUTS.
# Extra arguments: a command run on the type library after widl (its path
# is added as the last argument).
function(tallyleaf_idl prefix idl)
  get_filename_component(name ${idl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(widl ${TALLYLEAF_WIDL} -I ${TALLYLEAF_WINE_IDL_DIR} -L ${TALLYLEAF_STDOLE_DIR})
  set(after)
  if(ARGN)
    set(after COMMAND ${ARGN} ${out}/${name}.tlb)
  endif()
  add_custom_command(
    OUTPUT ${out}/${name}.tlb ${out}/${name}_h.h ${out}/${name}_i.c
    COMMAND ${widl} -t -o ${out}/${name}.tlb ${idl}
    ${after}
    COMMAND ${widl} -h -H ${out}/${name}_h.h ${idl}
    COMMAND ${widl} -u -U ${out}/${name}_i.c ${idl}
    DEPENDS ${idl}
    COMMENT "Compiling ${name}.idl")
  set(${prefix}_OUTPUTS ${out}/${name}.tlb ${out}/${name}_h.h ${out}/${name}_i.c PARENT_SCOPE)
endfunction()

# The same folders as the Linux build, over the Win32 platform layer; the
# component folder makes the core library and the DLL (component/windows/).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TALLYLEAF_OUTPUT_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${TALLYLEAF_OUTPUT_DIR})
foreach(folder platform settings general builder engines component)
  add_subdirectory(${PROJECT_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
endforeach()

if(TALLYLEAF_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests-windows)
endif()
