// Copyright 2026 The lumo_camera authors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// The devices of the world and their enumeration records: making them,
// finding them, listing them again, replacing the world; and the control
// API that loads worlds and attaches devices. Entered with Sim::mu held by
// callers of the C functions and of the control API (the test's threads).

#include "devices.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device_clock.hpp"
#include "faults.hpp"

namespace camera_sim
{

std::shared_ptr<Device> make_device(int id, const DeviceConfig & config)
{
  auto d = std::make_shared<Device>();
  d->id = id;
  d->config = config;
  d->clock_origin = Clock::now();
  d->clock_base_s = config.clock_offset_s;
  d->ptp_status = static_cast<unsigned>(std::max(ptp_status_index(config.ptp_status), 0));
  d->jitter.seed(static_cast<std::mt19937::result_type>(id + 1));
  if (d->config.serial.empty()) {
    d->config.serial = format("SIM%05d", id);
  }
  if (config.pixel_formats.empty()) {
    for (const auto & f : all_pixel_formats()) {
      d->formats.push_back(&f);
    }
  } else {
    for (const auto & name : config.pixel_formats) {
      d->formats.push_back(find_pixel_format(name));
    }
  }
  MV_DEVICE_INFO & r = d->record;
  if (config.transport == "gige") {
    r.transport_layer_type = MV_GIGE_DEVICE;
    uint32_t ip = 0;
    parse_ipv4(config.ip, &ip);
    r.info.gige.current_ip = ip;
    r.info.gige.subnet_mask = 0xFFFFFF00u;
    r.info.gige.default_gateway = (ip & 0xFFFFFF00u) | 1u;
    std::snprintf(r.info.gige.model_name, MV_MODEL_NAME_SIZE, "%s", d->config.model.c_str());
    std::snprintf(
      r.info.gige.serial_number, MV_SERIAL_NUMBER_SIZE, "%s",
      d->config.serial.c_str());
  } else {
    r.transport_layer_type = MV_USB_DEVICE;
    std::snprintf(r.info.usb3.model_name, MV_MODEL_NAME_SIZE, "%s", d->config.model.c_str());
    std::snprintf(
      r.info.usb3.serial_number, MV_SERIAL_NUMBER_SIZE, "%s",
      d->config.serial.c_str());
  }
  return d;
}

bool is_gige(const Device & d)
{
  return d.record.transport_layer_type == MV_GIGE_DEVICE;
}

std::shared_ptr<Handle> find_handle_locked(Sim & s, uint64_t id)
{
  for (auto & [token, h] : s.handles) {
    if (h->id == id) {
      return h;
    }
  }
  return nullptr;
}

// Lists again the devices whose time away is over.
void refresh_listing_locked(Sim & s)
{
  const auto now = Clock::now();
  for (auto & d : s.devices) {
    if (!d->listed && d->absent_until && now >= *d->absent_until) {
      d->listed = true;
      d->absent_until.reset();
    }
  }
}

std::string list_devices_locked(
  Sim & s, unsigned layer_mask, const std::optional<Fault> & fault,
  MV_DEVICE_INFO_LIST * device_list)
{
  refresh_listing_locked(s);
  unsigned count = 0;
  if (!(fault && fault->empty_list)) {
    for (auto & d : s.devices) {
      if (d->listed && (d->record.transport_layer_type & layer_mask) != 0 &&
        count < MV_MAX_DEVICE_NUM)
      {
        device_list->devices[count++] = &d->record;
      }
    }
  }
  device_list->device_count = count;
  std::string args = format("layer_mask=%u count=%u", layer_mask, count);
  if (fault && fault->null_entry >= 0 && static_cast<unsigned>(fault->null_entry) < count) {
    device_list->devices[fault->null_entry] = nullptr;
    args += format(" null_entry=%d", fault->null_entry);
  }
  return args;
}


// The device of a record from an enumeration of the current world, or of a
// copy of one (matched by transport and serial number); null when there is
// none. `retired` (optional): the record is one of a replaced world.
std::shared_ptr<Device> find_record_locked(
  Sim & s, const MV_DEVICE_INFO * record,
  bool * retired)
{
  for (auto & d : s.devices) {
    if (&d->record == record) {
      return d;
    }
  }
  for (auto & d : s.retired) {
    if (&d->record == record) {
      if (retired) {
        *retired = true;
      }
      return nullptr;
    }
  }
  const bool gige = record->transport_layer_type == MV_GIGE_DEVICE;
  const char * serial = gige ? record->info.gige.serial_number : record->info.usb3.serial_number;
  std::shared_ptr<Device> found;
  for (auto & d : s.devices) {
    const char * own = is_gige(*d) ? d->record.info.gige.serial_number :
      d->record.info.usb3.serial_number;
    if (d->record.transport_layer_type == record->transport_layer_type &&
      std::strncmp(serial, own, MV_SERIAL_NUMBER_SIZE) == 0)
    {
      found = d;
    }
  }
  return found;
}

void apply_world_locked(Sim & s, const WorldConfig & world)
{
  for (auto & d : s.devices) {
    lose_device_locked(s, *d, true);
    s.retired.push_back(d);
  }
  s.devices.clear();
  for (const auto & config : world.devices) {
    s.devices.push_back(make_device(static_cast<int>(s.devices.size()), config));
  }
  s.faults = world.faults;
  s.sdk_init = world.sdk_init;
  s.trigger_hz = world.trigger_line_hz;
  s.trigger_anchor = Clock::now();
  s.system_offset_ns = measure_system_offset_ns();
  if (world.trigger_line_hz && world.trigger_system_anchor) {
    // Back to the last pulse start on the system clock's grid of periods.
    const int64_t period_ns = static_cast<int64_t>(std::llround(1e9 / *world.trigger_line_hz));
    const int64_t system_now = system_ns_of(s, s.trigger_anchor);
    s.trigger_anchor -= std::chrono::nanoseconds(system_now % period_ns);
  }
  s.config_error.reset();
}

Device * device_locked(Sim & s, int id)
{
  if (id < 0 || static_cast<size_t>(id) >= s.devices.size()) {
    std::fprintf(stderr, "camera_sim: there is no device %d\n", id);
    return nullptr;
  }
  return s.devices[static_cast<size_t>(id)].get();
}

// ---- The control API --------------------------------------------------------

bool load_config_string(const std::string & yaml, std::string * error)
{
  WorldConfig world;
  if (!parse_world(yaml, "<string>", &world, error)) {
    return false;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  apply_world_locked(s, world);
  return true;
}

bool load_config_file(const std::string & path, std::string * error)
{
  WorldConfig world;
  if (!load_world_file(path, &world, error)) {
    return false;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  apply_world_locked(s, world);
  return true;
}

int attach_device(const DeviceConfig & config)
{
  const std::string problem = check_device(config);
  if (!problem.empty()) {
    std::fprintf(stderr, "camera_sim: attach_device: %s\n", problem.c_str());
    return -1;
  }
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  const int id = static_cast<int>(s.devices.size());
  s.devices.push_back(make_device(id, config));
  return id;
}

void reattach_device(int id)
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  if (Device * d = device_locked(s, id)) {
    d->listed = true;
    d->absent_until.reset();
  }
}

}  // namespace camera_sim
