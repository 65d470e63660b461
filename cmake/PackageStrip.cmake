# Run by CPack once the files are staged: takes the compiler's version notes
# (.comment) out of the programs, as Debian's own packages have them; CPack's
# strip leaves them in.
find_program(corvexObjcopy objcopy)
if(NOT corvexObjcopy)
  return()
endif()
file(GLOB corvexPrograms "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(corvexProgram IN LISTS corvexPrograms)
  execute_process(COMMAND "${corvexObjcopy}" --remove-section=.comment "${corvexProgram}" RESULT_VARIABLE corvexResult)
  if(NOT corvexResult EQUAL 0)
    message(FATAL_ERROR "objcopy ${corvexProgram} failed (${corvexResult})")
  endif()
endforeach()
