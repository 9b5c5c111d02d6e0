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

# A second SDK header whose records name their types and fields differently
# from camera_sim's, and the matching sdk_records.hpp: the pairs below rename
# each record field (and type) the component reads, in both.

# Field renames in the SDK header, and the same fields as sdk_records.hpp reads them.
set(LUMO_VARIANT_HEADER_FIELDS
  "unsigned int device_count;" "unsigned int number_of_devices;"
  "MV_DEVICE_INFO * devices[MV_MAX_DEVICE_NUM];" "MV_DEVICE_INFO * device_entries[MV_MAX_DEVICE_NUM];"
  "unsigned int transport_layer_type;" "unsigned int layer_type;"
  "unsigned int current_ip;" "unsigned int ip_now;"
  "char model_name[MV_MODEL_NAME_SIZE];" "char model[MV_MODEL_NAME_SIZE];"
  "char serial_number[MV_SERIAL_NUMBER_SIZE];" "char serial[MV_SERIAL_NUMBER_SIZE];"
  "unsigned short width;" "unsigned short frame_w;"
  "unsigned short height;" "unsigned short frame_h;"
  "MvGvspPixelType pixel_type;" "MvGvspPixelType format;"
  "unsigned int frame_number;" "unsigned int frame_count;"
  "unsigned int frame_length;" "unsigned int byte_count;"
  "float current;" "float value_now;"
  "int64_t current;" "int64_t integer_now;"
  "uint64_t device_timestamp;" "uint64_t camera_ticks;")
set(LUMO_VARIANT_RECORDS_FIELDS
  "list.device_count" "list.number_of_devices"
  "list.devices[i]" "list.device_entries[i]"
  "device.transport_layer_type" "device.layer_type"
  "device.info.gige.current_ip" "device.info.gige.ip_now"
  "device.info.gige.model_name" "device.info.gige.model"
  "device.info.gige.serial_number" "device.info.gige.serial"
  "device.info.usb3.model_name" "device.info.usb3.model"
  "device.info.usb3.serial_number" "device.info.usb3.serial"
  "frame.width" "frame.frame_w"
  "frame.height" "frame.frame_h"
  "frame.pixel_type" "frame.format"
  "frame.frame_number" "frame.frame_count"
  "frame.frame_length" "frame.byte_count"
  "value.current" "value.value_now"
  "integer.current" "integer.integer_now"
  "frame.device_timestamp" "frame.camera_ticks")
# Type renames, the same in both files (the longest name first).
set(LUMO_VARIANT_TYPES
  "MV_DEVICE_INFO_LIST" "VariantDeviceList"
  "MV_DEVICE_INFO" "VariantDeviceInfo"
  "MV_FRAME_OUT_INFO_EX" "VariantFrameInfo"
  "MV_FLOAT_VALUE" "VariantFloatValue"
  "MV_INT_VALUE_EX" "VariantIntValue")

# lumo_variant_file(INPUT OUTPUT OLD NEW [OLD NEW...]): OUTPUT is INPUT with
# every OLD replaced by NEW. Each OLD must occur in INPUT, so that a change of
# the input cannot leave a rename silently undone.
function(lumo_variant_file input output)
  file(READ "${input}" text)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} old)
    list(GET pairs ${j} new)
    string(FIND "${text}" "${old}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${input} has no '${old}' to rename")
    endif()
    string(REPLACE "${old}" "${new}" text "${text}")
  endforeach()
  file(WRITE "${output}" "${text}")
  # Made again when the input changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
endfunction()
