# Proves that `cmake --install` puts exactly the launcher executables at the
# root of the prefix, byte for byte as built, and that the "launcher"
# component alone installs only the shipped GUI build.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DGUI_FILE=... [-DCONSOLE_FILE=...] [-DCONFIG=...] -P install_check.cmake

function(check_install prefix component)
  file(REMOVE_RECURSE "${prefix}")
  set(component_option "")
  if(component)
    set(component_option --component "${component}")
  endif()
  # The configuration under test; a multi-configuration build (Visual
  # Studio) has several.
  set(config_option "")
  if(CONFIG)
    set(config_option --config "${CONFIG}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${config_option}
                          ${component_option}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${component_option} failed (${result}):\n${output}")
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${prefix}" "${prefix}/*")
  list(SORT found)
  set(wanted ${ARGN})
  list(SORT wanted)
  if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "install ${component_option}: expected [${wanted}] under the prefix, found [${found}]")
  endif()
endfunction()

function(check_same installed built)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${installed}" "${built}" RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${installed} differs from the built ${built}")
  endif()
endfunction()

get_filename_component(gui_name "${GUI_FILE}" NAME)
set(all_names "${gui_name}")
if(CONSOLE_FILE)
  get_filename_component(console_name "${CONSOLE_FILE}" NAME)
  list(APPEND all_names "${console_name}")
endif()

check_install("${WORK_DIR}/all" "" ${all_names})
check_same("${WORK_DIR}/all/${gui_name}" "${GUI_FILE}")
if(CONSOLE_FILE)
  check_same("${WORK_DIR}/all/${console_name}" "${CONSOLE_FILE}")
endif()

check_install("${WORK_DIR}/launcher-only" launcher "${gui_name}")
check_same("${WORK_DIR}/launcher-only/${gui_name}" "${GUI_FILE}")
message(STATUS "installed: ${all_names}")
