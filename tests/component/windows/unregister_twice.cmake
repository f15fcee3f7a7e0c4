# regsvr32 as an uninstaller runs it: `regsvr32 /u` twice succeeds both
# times (the second finds nothing to remove), then the DLL is registered
# again for the tests that follow, whatever the first two answered.
#
# cmake -DWINE=<wine> -DDLL=<Tallyleaf.dll> -P unregister_twice.cmake
cmake_minimum_required(VERSION 3.25)
set(failures)
foreach(run first second)
  execute_process(COMMAND ${WINE} regsvr32 /s /u ${DLL} RESULT_VARIABLE result)
  message(STATUS "regsvr32 /u, ${run} time: exit ${result}")
  if(NOT result EQUAL 0)
    list(APPEND failures "the ${run} regsvr32 /u exited ${result}")
  endif()
endforeach()
execute_process(COMMAND ${WINE} regsvr32 /s ${DLL} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  list(APPEND failures "registering again exited ${result}")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
