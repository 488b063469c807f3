# Run by package.InstalledTree (see CMakeLists.txt): installs the build into a
# prefix, moves the prefix, and uses the moved tree only.
cmake_minimum_required(VERSION 3.25)

# Runs a command; fails the test with its output unless it exits with 0.
# The output is left in `run_output`.
function(run what)
  cmake_parse_arguments(R "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT R_WORKING_DIRECTORY)
    set(R_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${R_WORKING_DIRECTORY}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${R_COMMAND}\n${output}${errors}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

function(expect condition message)
  if(NOT ${condition})
    message(FATAL_ERROR "${message}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Installed in one place and used in another: nothing may hold the first.
set(first ${WORK_DIR}/first)
set(prefix ${WORK_DIR}/moved)
run("install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${first})
file(RENAME ${first} ${prefix})
set(lib ${prefix}/${LIBDIR})
set(images ${prefix}/${DATADIR}/pattern-matching-demo)

# Each component is a versioned library whose run-time name carries the
# major version, beside the names the linker and the loader look for.
foreach(component IN LISTS COMPONENTS)
  set(name libvantor_${component}.so)
  foreach(file ${name} ${name}.${SOVERSION} ${name}.${VERSION})
    expect("EXISTS;${lib}/${file}" "${file} is not installed in ${lib}")
  endforeach()
  run("objdump of ${name}" COMMAND objdump -p ${lib}/${name}.${VERSION})
  expect("run_output;MATCHES;SONAME +${name}\\.${SOVERSION}\n"
         "${name}.${VERSION} does not name itself ${name}.${SOVERSION}:\n${run_output}")
endforeach()

# The installed program finds its libraries in the moved tree, not in the
# build, and matches there.
set(program ${prefix}/${BINDIR}/pattern-matching-demo)
run("ldd of the installed program" COMMAND ldd ${program})
file(REAL_PATH ${lib} real_lib)
foreach(component IN LISTS COMPONENTS)
  set(name libvantor_${component}.so.${SOVERSION})
  string(REGEX MATCH "${name} => ([^ ]+)" loaded "${run_output}")
  set(loaded_dir "")
  if(loaded)
    file(REAL_PATH ${CMAKE_MATCH_1} loaded)
    get_filename_component(loaded_dir ${loaded} DIRECTORY)
  endif()
  expect("loaded_dir;STREQUAL;real_lib"
         "the installed program does not load ${name} from ${real_lib}:\n${run_output}")
endforeach()
run("the installed program's match" COMMAND ${program} match test.jpeg taxi.png
    WORKING_DIRECTORY ${images})
set(program_matches "${run_output}")
expect("program_matches;MATCHES;^taxi.png 1 " "the installed program found no taxi:\n${program_matches}")

# The example, configured and built as a user would, outside the source
# tree, with the package found in the moved tree.
set(example_build ${WORK_DIR}/example)
run("configuring the example" COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${example_build}
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DVantor_DIR=${lib}/cmake/Vantor)
run("building the example" COMMAND ${CMAKE_COMMAND} --build ${example_build})
# Offscreen, it searches the first template after start-up, prints every
# match as the program's match command does, and ends.
run("the example" COMMAND ${example_build}/find-in-scene test.jpeg taxi.png bike.png --quit
    WORKING_DIRECTORY ${images})
expect("run_output;STREQUAL;program_matches"
       "the example's matches differ from the program's:\n${run_output}\nagainst\n${program_matches}")

# pkg-config, from the moved tree only: every installed header compiles with
# its flags, and a program built with them runs against the installed
# libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${lib}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run("pkg-config --cflags" COMMAND pkg-config --cflags vantor)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run("pkg-config --libs" COMMAND pkg-config --libs vantor)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run("pkg-config --variable=libdir" COMMAND pkg-config --variable=libdir vantor)
string(STRIP "${run_output}" pc_libdir)
file(REAL_PATH ${pc_libdir} pc_libdir)
expect("pc_libdir;STREQUAL;real_lib" "pkg-config's libdir ${pc_libdir} is not the moved tree's ${real_lib}")

file(GLOB_RECURSE headers RELATIVE ${prefix}/${INCLUDEDIR}/vantor ${prefix}/${INCLUDEDIR}/vantor/*.h)
expect("headers" "no headers installed under ${prefix}/${INCLUDEDIR}/vantor")
set(all_headers "")
foreach(header IN LISTS headers)
  get_filename_component(name ${header} NAME)
  string(APPEND all_headers "#include \"${name}\"\n")
endforeach()
file(WRITE ${WORK_DIR}/all_headers.cpp "${all_headers}")
run("compiling every installed header" COMMAND ${CXX} -std=c++20 -fsyntax-only ${cflags}
    ${WORK_DIR}/all_headers.cpp)

file(WRITE ${WORK_DIR}/tiny.cpp [=[
#include <cstdio>

#include "vxsettings.h"
#include "vxxBitmaps.h"

int main() {
  VXStaticInitialize();
  TVXBitmap bitmap;
  bitmap.Allocate(7, 5, vx24RGB);
  std::printf("%d %d %d\n", bitmap.Width(), bitmap.Height(), int(bitmap.PixelFormat()));
  VXStaticFinalize();
}
]=])
run("building with pkg-config" COMMAND ${CXX} -std=c++20 ${cflags} ${WORK_DIR}/tiny.cpp -o
    ${WORK_DIR}/tiny ${libs} -Wl,-rpath,${lib})
run("the pkg-config program" COMMAND ${WORK_DIR}/tiny)
expect("run_output;STREQUAL;7 5 5\n" "the pkg-config program printed: ${run_output}")
