# Brands the built launcher (and its console variant) with brand.exe on a
# Windows build host, as a user of the prebuilt release does there, and
# writes what the copies must carry for the checks that read them back
# (version_info_check, branded_check, binary_tests). The texts hold quotes,
# a backslash, an ampersand and characters outside every ANSI code page;
# brand.exe takes them as UTF-8 through its manifest's code page, and they
# reach it here as UTF-16 (CMake starts programs with CreateProcessW), never
# through a build file written in the ANSI code page.
#   cmake -DBRAND=brand.exe -DLAUNCHER=... [-DCONSOLE=...] -DBRANDED_CHECK=...
#         -DWORK_DIR=... -P brand_on_windows.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/a" "${WORK_DIR}/icons")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message(STATUS "${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

run("${BRANDED_CHECK}" write-icons "${WORK_DIR}/icons")

set(product "My \"Quoted\" Äpp")
set(description "Starts My Äpp")
set(company "Back\\slash & Co €")
set(copyright "© 2026 日本 Ltd")
set(options --icon "${WORK_DIR}/icons/mixed.ico" --version 2.3.1.7 --product-version 2.3.0.0
            --product-name "${product}" --description "${description}" --company "${company}"
            --copyright "${copyright}" --forward-arguments --no-failure-dialog --expand-appdir)
run("${BRAND}" ${options} "${LAUNCHER}" "${WORK_DIR}/a/MyApp.exe")
if(CONSOLE)
  run("${BRAND}" ${options} "${CONSOLE}" "${WORK_DIR}/a/MyApp-console.exe")
else()
  # The GUI build stands in for the variant.
  run("${BRAND}" ${options} "${LAUNCHER}" "${WORK_DIR}/a/MyApp-console.exe")
endif()
run("${BRAND}" --print "${WORK_DIR}/a/MyApp.exe")

# UTF-8, one key=value per line, as version_info_check reads it.
file(WRITE "${WORK_DIR}/a.txt"
     "file-version=2.3.1.7\nproduct-version=2.3.0.0\nproduct-name=${product}\nfile-description=${description}\n"
     "company-name=${company}\ncopyright=${copyright}\n")
