# Compressed copies of files for the package (manual pages, the changelog):
# gzip -9n, the best compression and no name or time stamp in the header, so
# the same file always compresses to the same bytes.
#
# As an included module: corvex_gzip(TARGET OUTPUT_DIR FILE...) makes
# OUTPUT_DIR/<name>.gz of each FILE in a target built with ALL.
# As a script (cmake -DGZIP=... -DIN=... -DOUT=... -P Gzip.cmake): compresses IN to OUT.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${GZIP}" -9n --stdout "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE corvexResult)
  if(NOT corvexResult EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "gzip ${IN} failed (${corvexResult})")
  endif()
  return()
endif()

find_program(CORVEX_GZIP gzip REQUIRED)

function(corvex_gzip TARGET OUTPUT_DIR)
  set(outputs)
  file(MAKE_DIRECTORY "${OUTPUT_DIR}")
  foreach(input IN LISTS ARGN)
    get_filename_component(name "${input}" NAME)
    set(output "${OUTPUT_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -DGZIP=${CORVEX_GZIP} -DIN=${input} -DOUT=${output} -P "${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake"
      DEPENDS "${input}" "${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake"
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${TARGET} ALL DEPENDS ${outputs})
endfunction()
