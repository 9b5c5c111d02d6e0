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

// The C functions of MvCameraControl.h for the lifetime of the SDK, of
// handles and of grabs: version, initialise and finalise, enumerate, create
// and destroy handles, open and close devices, register the callbacks,
// start and stop grabbing. A thin layer: each checks its arguments and the
// SDK's state through a Call and leaves the work to the parts of the
// simulator (devices, threads, grab). Entered by the user's threads and by
// callbacks calling back in (a stop from inside the image callback leaves
// its thread to end by itself).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "MvCameraControl.h"
#include "call.hpp"
#include "devices.hpp"
#include "features.hpp"
#include "grab.hpp"
#include "journal.hpp"
#include "sim_state.hpp"
#include "threads.hpp"

using camera_sim::Call;
using camera_sim::Handle;

namespace
{

constexpr unsigned kSdkVersion = (1u << 24) | (0u << 16) | (0u << 8);

// Makes a handle for the device of the record `device` (not null), as
// MV_CC_CreateHandle does once its checks passed; the call's result.
int create_handle_locked(Call & call, void ** handle, const MV_DEVICE_INFO * device)
{
  auto & s = call.sim_state();
  camera_sim::refresh_listing_locked(s);
  bool retired = false;
  const std::shared_ptr<camera_sim::Device> found = camera_sim::find_record_locked(
    s, device,
    &retired);
  call.aim_loss(found);
  if (!found) {
    call.set_args(retired ? "device of a replaced configuration" : "device=unknown record");
    return retired ? MV_ERR_DEVICE_LOST : MV_ERR_PARAMETER;
  }
  call.set_args(
    camera_sim::format(
      "device=%d serial=%s", found->id,
      found->config.serial.c_str()));
  if (!found->listed) {
    return MV_ERR_DEVICE_LOST;
  }
  auto h = std::make_shared<Handle>();
  h->id = s.next_handle++;
  h->token = static_cast<uintptr_t>(0x5100000000ull + h->id * 0x10);
  h->device = found;
  h->generation = found->generation;
  camera_sim::reset_features(*h);
  s.handles[h->token] = h;
  *handle = reinterpret_cast<void *>(h->token);
  call.set_token(h->token);
  return MV_OK;
}

}  // namespace

extern "C" {

unsigned int MV_CC_GetSDKVersion(void)
{
  Call call("MV_CC_GetSDKVersion", nullptr);
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return static_cast<unsigned>(call.done(MV_ERR_CALL_ORDER));
  }
  if (fault && fault->code) {
    return static_cast<unsigned>(call.done(*fault->code));
  }
  return static_cast<unsigned>(call.done(static_cast<int>(kSdkVersion)));
}

int MV_CC_Initialize(void)
{
  Call call("MV_CC_Initialize", nullptr);
  auto & s = call.sim_state();
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (fault && fault->code) {
    return call.done(*fault->code);
  }
  if (s.config_error && s.init_count == 0) {
    // The file may have been mended since: it is read again (no camera of
    // the failed reading is in use, none was listed).
    camera_sim::load_env_world_locked(s, true);
  }
  if (s.config_error) {
    call.set_args("config error: " + *s.config_error);
    return call.done(MV_ERR_CONFIG);
  }
  // Global: an SDK that does not count its users; initialising it again
  // changes nothing.
  if (s.sdk_init == camera_sim::SdkInit::kCounted || s.init_count == 0) {
    ++s.init_count;
  }
  call.set_args(camera_sim::format("users=%d", s.init_count));
  return call.done(MV_OK);
}

int MV_CC_Finalize(void)
{
  Call call("MV_CC_Finalize", nullptr);
  auto & s = call.sim_state();
  std::optional<camera_sim::Fault> fault;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (fault && fault->code) {
    return call.done(*fault->code);
  }
  if (s.init_count == 0) {
    // Not misuse: a component finalises even after its initialise failed.
    return call.done(MV_ERR_CALL_ORDER);
  }
  // Global: one finalise ends the SDK for the whole process.
  s.init_count = s.sdk_init == camera_sim::SdkInit::kGlobal ? 0 : s.init_count - 1;
  call.set_args(camera_sim::format("users=%d", s.init_count));
  if (s.init_count == 0) {
    camera_sim::shut_down_locked(s, call.lock());
  }
  return call.done(MV_OK);
}

int MV_CC_EnumDevices(unsigned int layer_mask, MV_DEVICE_INFO_LIST * device_list)
{
  Call call("MV_CC_EnumDevices", nullptr);
  auto & s = call.sim_state();
  call.set_args(camera_sim::format("layer_mask=%u", layer_mask));
  if (s.init_count == 0) {
    camera_sim::misuse_locked(s, "MV_CC_EnumDevices while the SDK is not initialised");
    return call.done(MV_ERR_CALL_ORDER);
  }
  std::optional<camera_sim::Fault> fault;
  int r = MV_OK;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (!call.still_initialised(&r)) {
    return call.done(r);
  }
  const bool shaped = fault && (fault->null_entry >= 0 || fault->empty_list);
  if (fault && fault->code && !shaped) {
    return call.done(*fault->code);
  }
  if (device_list == nullptr) {
    return call.done(MV_ERR_PARAMETER);
  }
  call.set_args(camera_sim::list_devices_locked(s, layer_mask, fault, device_list));
  return call.done(MV_OK);
}

int MV_CC_CreateHandle(void ** handle, const MV_DEVICE_INFO * device)
{
  Call call("MV_CC_CreateHandle", nullptr);
  auto & s = call.sim_state();
  call.aim_loss(nullptr);  // the device of the record, once it is known
  if (s.init_count == 0) {
    camera_sim::misuse_locked(s, "MV_CC_CreateHandle while the SDK is not initialised");
    return call.done(MV_ERR_CALL_ORDER);
  }
  std::optional<camera_sim::Fault> fault;
  int r = MV_OK;
  if (!call.take_fault(&fault)) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (!call.still_initialised(&r)) {
    return call.done(r);
  }
  if (fault && fault->code) {
    if (device != nullptr) {
      call.aim_loss(camera_sim::find_record_locked(s, device, nullptr));
    }
    return call.done(*fault->code);
  }
  if (handle == nullptr || device == nullptr) {
    call.set_args(device == nullptr ? "device=null" : "handle pointer null");
    return call.done(MV_ERR_PARAMETER);
  }
  return call.done(create_handle_locked(call, handle, device));
}

int MV_CC_DestroyHandle(void * handle)
{
  Call call("MV_CC_DestroyHandle", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  // Close, end grabbing and callbacks, forget it.
  s.handles.erase(h->token);
  if (h->open && h->device->open_by == h->id) {
    h->device->open_by = 0;
  }
  h->open = false;
  camera_sim::stop_session_locked(s, *h, call.lock());
  h->image_cb = nullptr;
  h->exception_cb = nullptr;
  camera_sim::wait_image_calls_locked(s, *h, call.lock());
  camera_sim::wait_exception_calls_locked(s, *h, call.lock());
  h->quiesced.fetch_add(1);
  camera_sim::reap_zombies_locked(s, call.lock());
  return call.done(MV_OK);
}

// The C API's own parameter type.
int MV_CC_OpenDevice(void * handle, unsigned int access_mode, unsigned short switchover_key)  // NOLINT
{
  Call call("MV_CC_OpenDevice", handle);
  call.set_args(
    camera_sim::format(
      "access_mode=%u switchover_key=%u", access_mode,
      static_cast<unsigned>(switchover_key)));
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r)) {
    return call.done(r);
  }
  if (h->open) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  if (access_mode != MV_ACCESS_EXCLUSIVE) {
    return call.done(MV_ERR_PARAMETER);
  }
  camera_sim::Device & d = *h->device;
  if (!d.listed) {
    return call.done(MV_ERR_DEVICE_LOST);
  }
  if (d.open_by != 0) {
    return call.done(MV_ERR_ACCESS_DENIED);
  }
  d.open_by = h->id;
  h->open = true;
  camera_sim::reset_features(*h);
  return call.done(MV_OK);
}

int MV_CC_CloseDevice(void * handle)
{
  Call call("MV_CC_CloseDevice", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  if (!h->open) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  camera_sim::stop_session_locked(s, *h, call.lock());
  if (h->device->open_by == h->id) {
    h->device->open_by = 0;
  }
  h->open = false;
  camera_sim::reap_zombies_locked(s, call.lock());
  return call.done(MV_OK);
}

int MV_CC_RegisterImageCallBackEx(void * handle, MvImageCallbackEx callback, void * user)
{
  Call call("MV_CC_RegisterImageCallBackEx", handle);
  auto & s = call.sim_state();
  call.set_args(callback ? "callback=set" : "callback=null");
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, callback == nullptr)) {
    return call.done(r);
  }
  h->image_cb = callback;
  h->image_user = user;
  if (callback == nullptr) {
    camera_sim::wait_image_calls_locked(s, *h, call.lock());
    h->quiesced.fetch_add(1);
    return call.done(Call::lost(*h) ? MV_ERR_DEVICE_LOST : MV_OK);
  }
  return call.done(MV_OK);
}

int MV_CC_RegisterExceptionCallBack(void * handle, MvExceptionCallback callback, void * user)
{
  Call call("MV_CC_RegisterExceptionCallBack", handle);
  auto & s = call.sim_state();
  call.set_args(callback ? "callback=set" : "callback=null");
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, callback == nullptr)) {
    return call.done(r);
  }
  h->exception_cb = callback;
  h->exception_user = user;
  if (callback == nullptr) {
    camera_sim::wait_exception_calls_locked(s, *h, call.lock());
    return call.done(Call::lost(*h) ? MV_ERR_DEVICE_LOST : MV_OK);
  }
  return call.done(MV_OK);
}

int MV_CC_StartGrabbing(void * handle)
{
  Call call("MV_CC_StartGrabbing", handle);
  auto & s = call.sim_state();
  camera_sim::reap_zombies_locked(s, call.lock());
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.open_prologue(&h, &r)) {
    return call.done(r);
  }
  if (h->session) {
    return call.done(MV_ERR_CALL_ORDER);
  }
  auto session = std::make_shared<camera_sim::Session>();
  session->started_at = camera_sim::Clock::now();
  session->format = h->pixel_format;
  session->window = camera_sim::window_of(*h);
  session->image_nodes = h->image_nodes;
  session->lose_after_s = h->device->config.lose_after_s;
  session->lose_after_frames = h->device->config.lose_after_frames;
  session->pool = std::move(h->pool);
  try {
    session->thread = camera_sim::start_grab_thread(h, session);
  } catch (const std::system_error &) {
    h->pool = std::move(session->pool);
    return call.done(MV_ERR_RESOURCE);
  }
  session->thread_id = session->thread.get_id();
  h->session = session;
  call.set_args(
    camera_sim::format(
      "pixel_format=%s rate=%.3f", h->pixel_format->name,
      camera_sim::resulting_rate(*h)));
  return call.done(MV_OK);
}

int MV_CC_StopGrabbing(void * handle)
{
  Call call("MV_CC_StopGrabbing", handle);
  auto & s = call.sim_state();
  std::shared_ptr<Handle> h;
  int r = MV_OK;
  if (!call.prologue(&h, &r, true)) {
    return call.done(r);
  }
  const bool lost = Call::lost(*h);
  if (!h->session) {
    return call.done(lost ? MV_ERR_DEVICE_LOST : MV_ERR_CALL_ORDER);
  }
  camera_sim::stop_session_locked(s, *h, call.lock());
  return call.done(lost ? MV_ERR_DEVICE_LOST : MV_OK);
}

}  // extern "C"
