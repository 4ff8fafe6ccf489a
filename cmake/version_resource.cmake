# taverlin_version_resource(TARGET FILE_NAME DESCRIPTION): gives a Windows
# program or DLL a version resource with the project version, from
# version_resource.rc.in. FILE_NAME is the file's name as built.
set(TAVERLIN_VERSION_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in)
function(taverlin_version_resource target file_name description)
  set(TAVERLIN_RC_NAME ${target})
  set(TAVERLIN_RC_FILE_NAME ${file_name})
  set(TAVERLIN_RC_DESCRIPTION ${description})
  if(file_name MATCHES "\\.dll$")
    set(TAVERLIN_RC_FILE_TYPE VFT_DLL)
  else()
    set(TAVERLIN_RC_FILE_TYPE VFT_APP)
  endif()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${TAVERLIN_VERSION_RESOURCE_TEMPLATE} ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
