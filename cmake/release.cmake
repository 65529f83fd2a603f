# The programs of the release bundle (scripts/dist.sh). Each Windows build of them carries a
# version resource made from VERSION, and release-programs.txt in the build folder lists them,
# one a line: path, window class and window title (empty for a console program), separated by
# tabs. dist.sh packs what the list names and the bundle's smoke test starts each of them.
# A program whose target this tree does not (yet) build is left out.
set(RELEASE_PRODUCT "tagmon 读卡器工具")

function(add_release_program target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "WINDOW")
  if(NOT WIN32 OR NOT TARGET ${target})
    return()
  endif()
  set(RELEASE_NAME ${target})
  set(RELEASE_FILE ${target}.exe)
  set(RELEASE_DESCRIPTION "${description}")
  set(rc ${CMAKE_BINARY_DIR}/release/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set(class "")
  set(title "")
  if(arg_WINDOW)
    list(GET arg_WINDOW 0 class)
    list(GET arg_WINDOW 1 title)
  endif()
  set_property(GLOBAL APPEND PROPERTY RELEASE_PROGRAMS "$<TARGET_FILE:${target}>\t${class}\t${title}")
endfunction()

add_release_program(tagmon "读卡器标签监控" WINDOW LUMORA "tagmonV1.4")
add_release_program(tagmon-lite "读卡器标签监控（无短信）" WINDOW LUMORA "tagmonV1.5")
add_release_program(readercfg "读卡器网络设置" WINDOW HALDOR_DEMO "QKR-M7设置工具V1.1")
add_release_program(readersim "读卡器模拟器")
add_release_program(tagwatch "读卡器标签数据流")

if(WIN32)
  get_property(programs GLOBAL PROPERTY RELEASE_PROGRAMS)
  list(JOIN programs "\n" lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-programs.txt CONTENT "${lines}\n")
endif()
