# Proves that the launcher builds reproducibly: two clean builds of the same
# sources in two different directories give byte-identical executables
# that name neither directory nor the source tree. Both builds use version
# texts with quotes, a backslash and non-ASCII characters, and the version
# resource of the first is then read back under Wine, so escaping them is
# proven too.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DTOOLCHAIN_FILE=...
#         -DBUILD_TYPE=... [-DEMULATOR=...] -P reproducible_build.cmake

set(settings
  -DLAUNCHER_OUTPUT_NAME=MyApp
  -DLAUNCHER_VERSION=2.10.0.65535
  -DLAUNCHER_PRODUCT_VERSION=2.10
  "-DLAUNCHER_PRODUCT_NAME=My \"Quoted\" Äpp"
  "-DLAUNCHER_FILE_DESCRIPTION=Starts My Äpp"
  "-DLAUNCHER_COMPANY_NAME=Back\\slash & Co €"
  "-DLAUNCHER_COPYRIGHT=© 2026 日本")
set(executables MyApp.exe MyApp-console.exe)

# Different depths and a space, so that no path can cancel out.
set(first "${WORK_DIR}/a")
set(second "${WORK_DIR}/second build/b")
file(REMOVE_RECURSE "${WORK_DIR}")

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
foreach(build IN ITEMS "${first}" "${second}")
  set(toolchain "")
  if(TOOLCHAIN_FILE)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}" ${toolchain}
            "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" ${settings}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring ${build} failed:\n${output}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${build}" --config "${BUILD_TYPE}" -j ${jobs}
            --target launcher launcher_console version_info_check
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building ${build} failed:\n${output}")
  endif()
endforeach()

foreach(name IN LISTS executables)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}/bin/${name}" "${second}/bin/${name}"
                  RESULT_VARIABLE different)
  if(different)
    file(SHA256 "${first}/bin/${name}" one)
    file(SHA256 "${second}/bin/${name}" two)
    message(FATAL_ERROR "${name} differs between the two builds: ${one} / ${two}")
  endif()
  # Any build path would show as text; both builds lie below WORK_DIR.
  file(STRINGS "${first}/bin/${name}" texts)
  foreach(text IN LISTS texts)
    foreach(path IN ITEMS "${WORK_DIR}" "${SOURCE_DIR}")
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${name} holds the build path ${path}: \"${text}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

# The texts the settings above give, in a UTF-8 file: passed as compile
# definitions they would go through build.ninja, which CMake writes in the
# ANSI code page where ninja has no UTF-8 manifest (MSYS2's).
file(WRITE "${WORK_DIR}/expected.txt"
     "file-version=2.10.0.65535\nproduct-version=2.10\nproduct-name=My \"Quoted\" Äpp\n"
     "file-description=Starts My Äpp\ncompany-name=Back\\slash & Co €\ncopyright=© 2026 日本\n")
foreach(name IN LISTS executables)
  set(command "${first}/bin/version_info_check.exe" "${first}/bin/${name}" "${WORK_DIR}/expected.txt")
  if(EMULATOR)
    list(PREPEND command ${EMULATOR})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "version resource of ${name} with escaped texts (status ${result}):\n${output}")
  endif()
endforeach()
message(STATUS "identical: ${executables}")
file(REMOVE_RECURSE "${WORK_DIR}")
