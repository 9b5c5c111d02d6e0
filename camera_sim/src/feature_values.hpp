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

// The values of the features: their power-on values, the limits of their
// ranges and the numbering of the trigger enumerations. Constants only; read
// by every thread.
#ifndef FEATURE_VALUES_HPP_
#define FEATURE_VALUES_HPP_

#include <cstdint>

namespace camera_sim
{

// Power-on values and limits of the features.
constexpr float kDefaultExposureUs = 10000.0f;
constexpr float kMinExposureUs = 15.0f;
constexpr float kMaxExposureUs = 10000000.0f;
constexpr float kMinFrameRate = 0.1f;
constexpr float kMaxGainDb = 20.0f;
constexpr unsigned kDefaultBrightness = 100;
constexpr unsigned kDefaultImageNodes = 3;
constexpr unsigned kMaxImageNodes = 100;
constexpr int64_t kDefaultPacketSize = 1500;

// The region of interest: smallest size and the steps of sizes and offsets,
// in binned pixels.
constexpr int64_t kMinWidth = 16;
constexpr int64_t kWidthStep = 4;
constexpr int64_t kMinHeight = 8;
constexpr int64_t kHeightStep = 2;
constexpr int64_t kMaxBinning = 4;
constexpr int64_t kMaxPacketDelay = 1000000;  // GevSCPD, in the device's ticks

// Entries of the trigger enumerations, numbered as MV_CC_SetEnumValue takes
// them (the index in the lists of the feature table of features.cpp).
constexpr unsigned kTriggerFrameStart = 0;
constexpr unsigned kTriggerLine0 = 0;
constexpr unsigned kTriggerFallingEdge = 1;

}  // namespace camera_sim

#endif  // FEATURE_VALUES_HPP_
