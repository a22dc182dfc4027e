# Installs the Marten component of BUILD into an empty PREFIX, and removes
# the consumer's old build, so nothing left from an earlier run is used.
# Usage: cmake -DBUILD=dir -DPREFIX=dir -DPROJECT_BUILD=dir -DCONFIG=cfg -P InstallFresh.cmake
file(REMOVE_RECURSE "${PREFIX}" "${PROJECT_BUILD}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component Marten --prefix "${PREFIX}" --config "${CONFIG}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing marten into ${PREFIX} failed")
endif()
