# Copyright 2026 The lumo_camera authors
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

# lumo_check_sdk_records(SDK_INCLUDE_DIR)
#
# Compiles cmake/sdk_records_probe.cpp, which uses every accessor of
# include/lumo_camera/sdk_records.hpp, against the MvCameraControl.h in
# SDK_INCLUDE_DIR. When it does not compile, stops configure with an error
# that names the accessor (the record field) that does not fit and the file
# to adapt.
function(lumo_check_sdk_records sdk_include_dir)
  set(records "${PROJECT_SOURCE_DIR}/include/lumo_camera/sdk_records.hpp")
  try_compile(records_fit
    "${CMAKE_BINARY_DIR}/lumo_sdk_records_probe"
    "${PROJECT_SOURCE_DIR}/cmake/sdk_records_probe.cpp"
    COMPILE_DEFINITIONS "-I${PROJECT_SOURCE_DIR}/include" "-I${sdk_include_dir}"
    CXX_STANDARD 17
    OUTPUT_VARIABLE output)
  if(records_fit)
    message(STATUS "Camera SDK records: every accessor of sdk_records.hpp fits ${sdk_include_dir}")
    return()
  endif()

  # The first error reported inside sdk_records.hpp tells which accessor.
  set(what "the record types and constants at its top")
  set(detail "")
  string(REGEX MATCH "sdk_records\\.hpp:([0-9]+):[0-9]+: error: [^\n]*" first_error "${output}")
  if(first_error)
    set(error_line "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^sdk_records\\.hpp:[0-9]+:[0-9]+: " "" detail "${first_error}")
    file(STRINGS "${records}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(number GREATER error_line)
        break()
      endif()
      if(line MATCHES "^inline [^(]* ([a-z0-9_]+)\\(")
        set(what "the accessor `${CMAKE_MATCH_1}` (line ${error_line})")
      endif()
    endforeach()
  else()
    string(REGEX MATCH "error: [^\n]*" detail "${output}")
  endif()
  message(FATAL_ERROR
    "The camera SDK's header ${sdk_include_dir}/MvCameraControl.h does not fit "
    "include/lumo_camera/sdk_records.hpp: ${what} does not compile against it "
    "(${detail}). Adapt that accessor in include/lumo_camera/sdk_records.hpp to the "
    "SDK's names for the record field; the component reads SDK records only there "
    "(README, \"Building against the camera vendor's SDK\").")
endfunction()
