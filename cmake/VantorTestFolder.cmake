# vantor_test_folder(<folder> LIBS <targets...>)
# One test executable per "<unit>_test.cpp" file of the calling folder; the
# folder's "*_support.cpp" files are built once into a library they all share.
function(vantor_test_folder folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  set(libs ${T_LIBS})
  if(support)
    add_library(test_support_${folder} STATIC ${support})
    target_include_directories(test_support_${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(test_support_${folder} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock)
    list(PREPEND libs test_support_${folder})
  endif()
  foreach(test IN LISTS tests)
    get_filename_component(unit ${test} NAME_WE)
    string(REGEX REPLACE "_test$" "" unit ${unit})
    vantor_test(${folder} ${unit} SOURCES ${test} LIBS ${libs})
    target_include_directories(test_${folder}_${unit} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
endfunction()

# vantor_x11_test(<name> <target> <gtest filter> <display number>)
# Runs the filtered cases of a test executable once more on a virtual X
# server of its own, when xvfb-run is installed; such runs take turns.
function(vantor_x11_test name target filter display)
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${XVFB_RUN} -a -n ${display} -s "-screen 0 1280x1024x24 -nolisten tcp"
                   env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb_run)
endfunction()
