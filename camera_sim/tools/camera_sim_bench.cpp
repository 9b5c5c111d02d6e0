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

// Measures what the simulator costs: frames delivered to a callback that does
// nothing, and the process CPU time (user + system) spent meanwhile.
//
//   camera_sim_bench [seconds=5] [fps=2000] [pixel_format=Mono8]
//
// Uses the default camera (1280x1024) unless CAMERA_SIM_CONFIG names another.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "MvCameraControl.h"
#include "camera_sim/control.hpp"

namespace
{

std::atomic<uint64_t> g_frames{0};

void on_frame(unsigned char *, MV_FRAME_OUT_INFO_EX *, void *)
{
  g_frames.fetch_add(1, std::memory_order_relaxed);
}

double cpu_seconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int check(const char * what, int result)
{
  if (result != MV_OK) {
    std::fprintf(stderr, "%s failed: %d\n", what, result);
    std::exit(1);
  }
  return result;
}

}  // namespace

int main(int argc, char ** argv)
{
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const float fps = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 2000.0f;
  const std::string pixel_format = argc > 3 ? argv[3] : "Mono8";

  check("MV_CC_Initialize", MV_CC_Initialize());
  MV_DEVICE_INFO_LIST list{};
  check("MV_CC_EnumDevices", MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list));
  if (list.device_count == 0) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  void * handle = nullptr;
  check("MV_CC_CreateHandle", MV_CC_CreateHandle(&handle, list.devices[0]));
  check("MV_CC_OpenDevice", MV_CC_OpenDevice(handle, MV_ACCESS_EXCLUSIVE, 0));
  check("TriggerMode", MV_CC_SetEnumValue(handle, "TriggerMode", 0));
  check("ExposureTime", MV_CC_SetFloatValue(handle, "ExposureTime", 100.0f));
  check(
    "AcquisitionFrameRateEnable",
    MV_CC_SetBoolValue(handle, "AcquisitionFrameRateEnable", true));
  check("AcquisitionFrameRate", MV_CC_SetFloatValue(handle, "AcquisitionFrameRate", fps));
  check("PixelFormat", MV_CC_SetEnumValueByString(handle, "PixelFormat", pixel_format.c_str()));
  check("MV_CC_SetImageNodeNum", MV_CC_SetImageNodeNum(handle, 10));
  check("MV_CC_RegisterImageCallBackEx", MV_CC_RegisterImageCallBackEx(handle, on_frame, nullptr));
  check("MV_CC_StartGrabbing", MV_CC_StartGrabbing(handle));

  // Let the buffers be drawn and the schedule settle before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t frames0 = g_frames.load();
  const uint64_t dropped0 = camera_sim::frames_dropped();
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint64_t frames1 = g_frames.load();
  const uint64_t dropped1 = camera_sim::frames_dropped();
  const double cpu1 = cpu_seconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  MV_FLOAT_VALUE rate{};
  MV_CC_GetFloatValue(handle, "ResultingFrameRate", &rate);
  MV_CC_StopGrabbing(handle);
  MV_CC_RegisterImageCallBackEx(handle, nullptr, nullptr);
  MV_CC_CloseDevice(handle);
  MV_CC_DestroyHandle(handle);
  MV_CC_Finalize();

  const double delivered = static_cast<double>(frames1 - frames0) / wall;
  std::printf(
    "pixel format %s, requested %.1f fps, ResultingFrameRate %.1f\n",
    pixel_format.c_str(), fps, rate.current);
  std::printf(
    "%" PRIu64 " frames in %.2f s: %.1f fps delivered, %" PRIu64 " dropped for full buffers\n",
    frames1 - frames0, wall, delivered, dropped1 - dropped0);
  const double cpu = cpu1 - cpu0;
  std::printf(
    "CPU %.3f s in %.2f s: %.1f %% of one core (%.1f us per frame)\n", cpu, wall,
    100.0 * cpu / wall, 1e6 * cpu / static_cast<double>(frames1 - frames0));
  return 0;
}
