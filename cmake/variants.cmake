# tagmon and tagmon-lite come from the same sources: every library whose behaviour differs is
# built twice, the second time with TAGMON_LITE defined.
function(add_variant_library name)
  add_library(${name} STATIC ${ARGN})
  add_library(${name}_lite STATIC ${ARGN})
  target_compile_definitions(${name}_lite PUBLIC TAGMON_LITE)
endfunction()

# Links each variant of `name` to the same variant of every library in ARGN (plain targets
# that have no _lite twin are linked as they are).
function(variant_link_libraries name)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep}_lite)
      target_link_libraries(${name} PUBLIC ${dep})
      target_link_libraries(${name}_lite PUBLIC ${dep}_lite)
    else()
      target_link_libraries(${name} PUBLIC ${dep})
      target_link_libraries(${name}_lite PUBLIC ${dep})
    endif()
  endforeach()
endfunction()
