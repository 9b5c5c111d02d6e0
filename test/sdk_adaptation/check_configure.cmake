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

# Configures the package against an SDK directory whose header is camera_sim's
# with some records renamed, and checks that configure stops with a message
# naming the accessor that does not fit and the file to adapt.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCASE=... -P check_configure.cmake
#
# CASE: model_name (one GigE field renamed), frame_length (one frame field),
# types (the record types renamed), or no_sdk (no SDK and no simulator asked
# for: configure names both options).
include("${CMAKE_CURRENT_LIST_DIR}/renames.cmake")

set(sdk "${WORK_DIR}/${CASE}/sdk")
file(REMOVE_RECURSE "${WORK_DIR}/${CASE}")
file(MAKE_DIRECTORY "${sdk}/include" "${sdk}/lib")
file(WRITE "${sdk}/lib/libMvCameraControl.so" "")  # found by name; never linked here
set(header_in "${SOURCE_DIR}/camera_sim/include/MvCameraControl.h")
set(header_out "${sdk}/include/MvCameraControl.h")
set(args "-DLUMO_CAMERA_SDK_DIR=${sdk}")
if(CASE STREQUAL "model_name")
  lumo_variant_file("${header_in}" "${header_out}"
    "char model_name[MV_MODEL_NAME_SIZE];" "char model[MV_MODEL_NAME_SIZE];")
  set(expected "the accessor `gige_model_name`" "include/lumo_camera/sdk_records.hpp")
elseif(CASE STREQUAL "frame_length")
  lumo_variant_file("${header_in}" "${header_out}"
    "unsigned int frame_length;" "unsigned int byte_count;")
  set(expected "the accessor `frame_length`" "include/lumo_camera/sdk_records.hpp")
elseif(CASE STREQUAL "types")
  lumo_variant_file("${header_in}" "${header_out}" ${LUMO_VARIANT_TYPES})
  set(expected "the record types and constants at its top" "include/lumo_camera/sdk_records.hpp")
elseif(CASE STREQUAL "no_sdk")
  set(args "-DLUMO_CAMERA_SDK_DIR=" "-ULUMO_CAMERA_SIMULATOR")
  set(expected "-DLUMO_CAMERA_SDK_DIR=" "-DLUMO_CAMERA_SIMULATOR=ON")
else()
  message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${CASE}/build"
    -DPython3_EXECUTABLE=/usr/bin/python3 -DBUILD_TESTING=OFF ${args}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(log "${out}${err}")
# CMake wraps long messages; join the lines before looking for the texts.
string(REGEX REPLACE "\n *" " " flat "${log}")
if(result EQUAL 0)
  message(FATAL_ERROR "configure succeeded, expected it to stop:\n${log}")
endif()
foreach(text IN LISTS expected)
  string(FIND "${flat}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure stopped, but its message lacks '${text}':\n${log}")
  endif()
endforeach()
message(STATUS "${CASE}: configure stopped as expected")
file(REMOVE_RECURSE "${WORK_DIR}/${CASE}")
