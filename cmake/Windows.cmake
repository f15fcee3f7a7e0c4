# The Windows build: Tallyleaf.dll, a 32-bit in-process COM server made from
# the same component, builder, data and settings sources as libtallyleaf.so,
# over the Win32 platform layer (platform/windows/), the engines reached
# through COM (engines/windows/) and the COM server plumbing
# (component/windows/). A file in platform/windows/ replaces the platform/
# file of the same name; component/class_factory.cpp, the Linux server
# plumbing, gives way to component/windows/.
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

# The core: every source of the DLL but its server plumbing, in one static
# library that the DLL and the Windows tests share.
set(core_sources)
foreach(folder component builder data settings)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND core_sources ${folder_sources})
endforeach()
list(REMOVE_ITEM core_sources ${PROJECT_SOURCE_DIR}/component/class_factory.cpp)
file(GLOB portable_platform CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp)
file(GLOB windows_platform CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/windows/*.cpp)
foreach(source ${windows_platform})
  get_filename_component(name ${source} NAME)
  list(REMOVE_ITEM portable_platform ${PROJECT_SOURCE_DIR}/platform/${name})
endforeach()
file(GLOB windows_engines CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engines/windows/*.cpp)

add_library(tallyleaf_windows_core STATIC ${core_sources} ${portable_platform} ${windows_platform} ${windows_engines})
target_include_directories(tallyleaf_windows_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tallyleaf_windows_core PUBLIC ole32 oleaut32 uuid advapi32 user32)

# Tallyleaf.dll
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TALLYLEAF_OUTPUT_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${TALLYLEAF_OUTPUT_DIR})
add_subdirectory(${PROJECT_SOURCE_DIR}/component/windows ${CMAKE_BINARY_DIR}/component-windows)

if(TALLYLEAF_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests-windows)
endif()
