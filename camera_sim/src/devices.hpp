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

// The devices of the world: making them from their configuration, finding
// them by enumeration record or id, listing them again after an absence,
// and replacing the whole world. Entered with Sim::mu held by callers of
// the C functions and of the control API.
#ifndef DEVICES_HPP_
#define DEVICES_HPP_

#include <memory>
#include <optional>
#include <string>

#include "sim_state.hpp"

namespace camera_sim
{

std::shared_ptr<Device> make_device(int id, const DeviceConfig & config);

bool is_gige(const Device & d);

// The handle with the id `id`, null when there is none.
std::shared_ptr<Handle> find_handle_locked(Sim & s, uint64_t id);

// Lists again the devices whose time away is over.
void refresh_listing_locked(Sim & s);

// The device of a record from an enumeration of the current world, or of a
// copy of one (matched by transport and serial number); null when there is
// none. `retired` (optional): the record is one of a replaced world.
std::shared_ptr<Device> find_record_locked(
  Sim & s, const MV_DEVICE_INFO * record,
  bool * retired);

// Fills `device_list` with the listed devices of the transports in
// `layer_mask`, shaped by the call's `fault` (an empty list, a null entry);
// the arguments the journal shows for the call.
std::string list_devices_locked(
  Sim & s, unsigned layer_mask, const std::optional<Fault> & fault,
  MV_DEVICE_INFO_LIST * device_list);

// Replaces the devices, faults and settings of the world with `world`'s;
// the devices of the old world are lost and their records kept readable.
void apply_world_locked(Sim & s, const WorldConfig & world);

// The device of the control API's id `id`, null (with a message) when there
// is none.
Device * device_locked(Sim & s, int id);

}  // namespace camera_sim

#endif  // DEVICES_HPP_
