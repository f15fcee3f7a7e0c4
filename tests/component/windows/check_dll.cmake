# Checks the built Tallyleaf.dll as a host's loader sees it: it imports only
# system DLLs (-static took the C++ run time and the thread library in), and
# it exports exactly the four functions of an in-process COM server, by their
# plain names.
#
# cmake -DOBJDUMP=<objdump> -DDLL=<Tallyleaf.dll> -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${DLL}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(system_dlls ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL USER32.DLL)
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" name "${import}")
  string(TOUPPER "${name}" name)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "Tallyleaf.dll imports ${name}, which is not a system DLL")
  endif()
endforeach()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)+)" table "${dump}")
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] " "" exports "${CMAKE_MATCH_1}")
string(STRIP "${exports}" exports)
string(REPLACE "\n" ";" exports "${exports}")
set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "Tallyleaf.dll exports '${exports}', expected '${expected}'")
endif()
message(STATUS "imports: ${imports}; exports: ${exports}")
