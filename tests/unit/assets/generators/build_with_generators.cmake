# cmake -DREPO=<source dir> -DTOOL=<asset-table> -DWORK=<scratch dir> -P build_with_generators.cmake
#
# Builds an asset table with each CMake generator that users reach for, from a
# clean folder, over an export whose paths hold "(", ")", "[", "]", spaces,
# "#", "$", "%" and "+"; then changes a file of the export and checks that the
# next build carries the change, and that a build with no change regenerates
# nothing.
set(export "${WORK}/export (auth)[id] #1$a%20+b")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(write_export)
  file(WRITE "${export}/index.html" "<p>root</p>")
  file(WRITE "${export}/_next/static/chunks/app/(auth)/login/page-1.js" "self.login=1;")
  file(WRITE "${export}/_next/static/chunks/app/c/[token]/page #2.js" "self.token=2;")
  file(WRITE "${export}/a b/c$d%25e+f.txt" "odd name")
  file(WRITE "${export}/x(y)z [w]/index.txt" "route data")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_in text needle what)
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: \"${needle}\" missing from:\n${text}")
  endif()
endfunction()

set(project "${WORK}/project")
file(MAKE_DIRECTORY "${project}")
set(EXPORT "${export}")
configure_file("${REPO}/tests/unit/assets/generators/CMakeLists.txt.in" "${project}/CMakeLists.txt" @ONLY)

foreach(generator "Ninja" "Unix Makefiles")
  string(MAKE_C_IDENTIFIER "${generator}" name)
  set(build "${WORK}/build-${name}")
  write_export()
  run("${CMAKE_COMMAND}" -S "${project}" -B "${build}" -G "${generator}" -DCMAKE_BUILD_TYPE=Release)
  run("${CMAKE_COMMAND}" --build "${build}" -j 2)
  run("${build}/show_table")
  expect_in("${last_output}" "/_next/static/chunks/app/(auth)/login/page-1.js=self.login=1;" "${generator}")
  expect_in("${last_output}" "/_next/static/chunks/app/c/[token]/page #2.js=self.token=2;" "${generator}")
  expect_in("${last_output}" "/a b/c$d%25e+f.txt=odd name" "${generator}")
  expect_in("${last_output}" "/x(y)z [w]/index.txt=route data" "${generator}")

  # No change: the table is not generated again.
  set(source "${build}/table_asset_table/table.cpp")
  file(TIMESTAMP "${source}" before "%s%f")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
  run("${CMAKE_COMMAND}" --build "${build}" -j 2)
  file(TIMESTAMP "${source}" after "%s%f")
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "${generator}: a build with no change regenerated the table")
  endif()

  # A changed file, an added file and a removed file reach the next build.
  file(WRITE "${export}/_next/static/chunks/app/(auth)/login/page-1.js" "self.login=22;")
  file(WRITE "${export}/c/[id]/new $file.txt" "added")
  file(REMOVE "${export}/a b/c$d%25e+f.txt")
  run("${CMAKE_COMMAND}" --build "${build}" -j 2)
  run("${build}/show_table")
  expect_in("${last_output}" "/_next/static/chunks/app/(auth)/login/page-1.js=self.login=22;" "${generator} after a change")
  expect_in("${last_output}" "/c/[id]/new $file.txt=added" "${generator} after adding a file")
  string(FIND "${last_output}" "odd name" gone)
  if(NOT gone EQUAL -1)
    message(FATAL_ERROR "${generator}: a removed file is still in the table")
  endif()
  file(REMOVE_RECURSE "${export}")
  message(STATUS "${generator}: built, rebuilt nothing without a change, and rebuilt after one")
endforeach()
