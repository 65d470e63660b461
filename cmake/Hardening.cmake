# Hardening of release builds, the ones the package is made from (the default
# preset builds RelWithDebInfo): fortified C library calls, a stack protector,
# a read-only relocation table bound at start-up, and position-independent
# executables. Debug builds stay as they are: _FORTIFY_SOURCE needs the
# optimiser, and the sanitizers do the checking there.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CORVEX_SANITIZE)
  set(corvexReleaseBuild "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # -U first: some compilers define _FORTIFY_SOURCE themselves.
  add_compile_options("$<${corvexReleaseBuild}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${corvexReleaseBuild}:LINKER:-z,relro,-z,now>")
  unset(corvexReleaseBuild)
endif()
