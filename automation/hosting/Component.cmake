# add_automation_component(<target> VERSION <a.b.c.d> VERSION_TEXT <text>
#                          SOURCES <files…> [LIBS <libraries…>] [NO_REGISTER])
#
# Builds a component library: a shared library whose version (file name and
# soname) and built-in version record (AUTOMATION_COMPONENT_VERSION in
# automation/hosting/Library.h) both come from VERSION and VERSION_TEXT. Unless
# NO_REGISTER is given, the library registers itself in the build's registry
# (AUTOMATION_REGISTRY) every time it is built.
function(add_automation_component target)
  cmake_parse_arguments(C "NO_REGISTER" "VERSION;VERSION_TEXT" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "." ";" parts "${C_VERSION}")
  list(LENGTH parts count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "add_automation_component(${target}): VERSION must be a.b.c.d")
  endif()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 build)
  list(GET parts 3 revision)

  add_library(${target} SHARED ${C_SOURCES})
  set_target_properties(${target} PROPERTIES VERSION ${C_VERSION} SOVERSION ${major})
  target_compile_definitions(${target} PRIVATE
    COMPONENT_VERSION_MAJOR=${major} COMPONENT_VERSION_MINOR=${minor}
    COMPONENT_VERSION_BUILD=${build} COMPONENT_VERSION_REVISION=${revision}
    COMPONENT_VERSION_TEXT="${C_VERSION_TEXT}")
  target_link_libraries(${target} PUBLIC automation ${C_LIBS})
  target_precompile_headers(${target} PRIVATE ${COMMON_PCH_HEADERS})

  if(NOT C_NO_REGISTER)
    # Installation registers the same libraries in the installed registry.
    set_property(GLOBAL APPEND PROPERTY AUTOMATION_REGISTERED_COMPONENTS ${target})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${SANITIZER_COMMAND} $<TARGET_FILE:automation-register> --registry ${AUTOMATION_REGISTRY}
              $<TARGET_FILE:${target}>
      COMMENT "Registering ${target} in ${AUTOMATION_REGISTRY}"
      VERBATIM)
    add_dependencies(${target} automation-register)
  endif()
endfunction()
