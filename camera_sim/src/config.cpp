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

#include "config.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

#include "pixel_format.hpp"

namespace camera_sim
{
namespace
{

// A problem found in the YAML text, with the (1-based) line it is on.
struct ConfigError
{
  int line;
  std::string problem;
};

int line_of(const YAML::Node & node)
{
  return node.Mark().line + 1;
}

// ConfigError does not derive from std::exception. parse_world catches it by its own type, so the
// helpers that end up here must run inside its try block. Being marked noreturn lets to_bool end
// with a call to it instead of a return.
[[noreturn]] void fail(const YAML::Node & node, const std::string & problem)
{
  throw ConfigError{line_of(node), problem};
}

// A key written with nothing after it gives a null node, which is not a scalar, so `width:` alone
// is refused here just as a list or a mapping is.
std::string scalar_text(const YAML::Node & node, const std::string & key)
{
  if (!node.IsScalar()) {
    fail(node, "'" + key + "' must be a single value");
  }
  return node.Scalar();
}

// Base 0 lets the text choose its radix: `0x10` gives 16 and `010` gives 8, not 10. The result is
// 64 bits wide, so callers must check their own range before they narrow it.
int64_t to_integer(const YAML::Node & node, const std::string & key)
{
  const std::string text = scalar_text(node, key);
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  char * end = nullptr;
  const int64_t value = std::strtoll(text.c_str(), &end, 0);
  // For an empty text strtoll stops at the terminating zero at once, which looks like a complete
  // parse, so emptiness is tested separately. The test on `*end` refuses trailing characters, as
  // in `12px`.
  if (text.empty() || *end != '\0' || errno == ERANGE) {
    fail(node, "'" + key + "' must be an integer, not '" + text + "'");
  }
  return value;
}

double to_number(const YAML::Node & node, const std::string & key)
{
  const std::string text = scalar_text(node, key);
  char * end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also accepts `nan` and `inf`, and turns an overflow such as `1e999` into infinity. The
  // finiteness test catches all three, so errno is not needed here.
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    fail(node, "'" + key + "' must be a number, not '" + text + "'");
  }
  return value;
}

// Only these spellings count, and case matters: `TRUE` and `on` are errors. The text is compared
// as written, so a quoted "yes" is true as well.
bool to_bool(const YAML::Node & node, const std::string & key)
{
  const std::string text = scalar_text(node, key);
  if (text == "true" || text == "True" || text == "yes") {
    return true;
  }
  if (text == "false" || text == "False" || text == "no") {
    return false;
  }
  fail(node, "'" + key + "' must be true or false, not '" + text + "'");
}

// Compares the keys of one level only. A misspelt key would otherwise be ignored silently and
// leave the default in place. A key newly read by a parser must also be added to the set its
// caller passes.
void check_keys(const YAML::Node & map, const std::set<std::string> & known, const char * what)
{
  for (const auto & item : map) {
    const std::string key = item.first.Scalar();
    if (known.count(key) == 0) {
      fail(item.first, std::string("unknown key '") + key + "' in " + what);
    }
  }
}

// The device clock's keys of a device entry.
void parse_device_clock(const YAML::Node & node, DeviceConfig * d)
{
  // Each key is paired with the field it fills, so a new number needs one row here, its name in
  // parse_device's list of keys and a range test in check_device. Ranges are not tested here. A
  // key that is absent leaves the field as DeviceConfig initialised it.
  const std::pair<const char *, double *> numbers[] = {
    {"clock_offset_s", &d->clock_offset_s}, {"clock_drift_ppm", &d->clock_drift_ppm},
    {"delivery_latency_s", &d->delivery_latency_s},
    {"delivery_jitter_s", &d->delivery_jitter_s}, {"ptp_sync_error_s", &d->ptp_sync_error_s},
  };
  for (const auto & [key, value] : numbers) {
    if (node[key]) {
      *value = to_number(node[key], key);
    }
  }
  if (node["timestamp_tick_hz"]) {
    const int64_t v = to_integer(node["timestamp_tick_hz"], "timestamp_tick_hz");
    // The sign must be tested before the cast: -1 would become 18446744073709551615. The upper
    // limit is left to check_device.
    if (v < 0) {
      fail(node["timestamp_tick_hz"], "'timestamp_tick_hz' must not be negative");
    }
    d->timestamp_tick_hz = static_cast<uint64_t>(v);
  }
  const std::pair<const char *, bool *> flags[] = {
    {"frame_timestamps", &d->frame_timestamps}, {"timestamp_latch", &d->timestamp_latch},
    {"gev_timestamp_latch", &d->gev_timestamp_latch},
    {"ptp", &d->ptp},
  };
  for (const auto & [key, value] : flags) {
    if (node[key]) {
      *value = to_bool(node[key], key);
    }
  }
  if (node["ptp_status"]) {
    d->ptp_status = scalar_text(node["ptp_status"], "ptp_status");
  }
}

// Fills a DeviceConfig from one entry and has check_device judge the whole. Errors found while
// reading a value carry that value's line; those from check_device carry the line of the entry.
// `index` is the device's position in the list and only shapes the default address.
DeviceConfig parse_device(const YAML::Node & node, size_t index)
{
  if (!node.IsMap()) {
    fail(node, "each entry of 'devices' must be a mapping of keys");
  }
  check_keys(
    node, {"transport", "model", "ip", "serial_number", "serial", "width", "height",
      "pixel_formats", "max_frame_rate", "lose_after_s", "lose_after_frames", "absent_for_s",
      "clock_offset_s", "clock_drift_ppm", "timestamp_tick_hz", "frame_timestamps",
      "timestamp_latch", "gev_timestamp_latch", "delivery_latency_s", "delivery_jitter_s", "ptp",
      "ptp_status",
      "ptp_sync_error_s"},
    "a device");
  DeviceConfig d;
  // The transport is settled before the model because the default model name depends on it.
  if (node["transport"]) {
    d.transport = scalar_text(node["transport"], "transport");
    if (d.transport != "gige" && d.transport != "usb3") {
      fail(node["transport"], "unknown transport '" + d.transport + "' (gige or usb3)");
    }
  }
  d.model = d.transport == "gige" ? "SimCam GigE" : "SimCam USB3";
  if (node["model"]) {
    d.model = scalar_text(node["model"], "model");
  }
  d.ip = "192.168.1." + std::to_string(10 + index % 240);
  if (node["ip"]) {
    d.ip = scalar_text(node["ip"], "ip");
  }
  // "serial" is the older name of "serial_number", still accepted.
  if (node["serial_number"] && node["serial"]) {
    fail(node["serial"], "give 'serial_number' or its older name 'serial', not both");
  }
  // At most one of the two keys is present after the test above, so the order of this loop does
  // not matter.
  for (const char * key : {"serial_number", "serial"}) {
    if (node[key]) {
      d.serial = scalar_text(node[key], key);
    }
  }
  for (const char * key : {"width", "height"}) {
    if (node[key]) {
      const int64_t v = to_integer(node[key], key);
      // The range is tested on the 64-bit value. After the cast, 4294967297 would have wrapped to
      // 1 and check_device could no longer tell that it was wrong.
      if (v < 1 || v > 65535) {
        fail(node[key], std::string("'") + key + "' must be 1 to 65535, not " + std::to_string(v));
      }
      (std::strcmp(key, "width") == 0 ? d.width : d.height) = static_cast<uint32_t>(v);
    }
  }
  if (node["pixel_formats"]) {
    const YAML::Node list = node["pixel_formats"];
    // check_device takes an empty `pixel_formats` to mean every format, so an explicit `[]` is
    // refused here instead of being read as all of them. Leaving the key out does not touch the
    // field.
    if (!list.IsSequence() || list.size() == 0) {
      fail(list, "'pixel_formats' must be a non-empty list of pixel format names");
    }
    for (const auto & item : list) {
      const std::string name = scalar_text(item, "pixel_formats");
      if (find_pixel_format(name) == nullptr) {
        fail(item, "unknown pixel format '" + name + "'");
      }
      d.pixel_formats.push_back(name);
    }
  }
  if (node["max_frame_rate"]) {
    d.max_frame_rate = to_number(node["max_frame_rate"], "max_frame_rate");
  }
  if (node["lose_after_s"]) {
    d.lose_after_s = to_number(node["lose_after_s"], "lose_after_s");
  }
  if (node["lose_after_frames"]) {
    const int64_t v = to_integer(node["lose_after_frames"], "lose_after_frames");
    if (v < 0) {
      fail(node["lose_after_frames"], "'lose_after_frames' must not be negative");
    }
    d.lose_after_frames = static_cast<uint64_t>(v);
  }
  if (node["absent_for_s"]) {
    d.absent_for_s = to_number(node["absent_for_s"], "absent_for_s");
  }
  parse_device_clock(node, &d);
  // Limits that involve several fields, such as the frame length from size and format, can only be
  // tested once all of them are read, so this comes last.
  const std::string problem = check_device(d);
  if (!problem.empty()) {
    fail(node, problem);
  }
  return d;
}

// Reads one scripted fault. Besides `op`, it must name at least one effect, and the effects that
// shape a device list are tied to the enumeration.
Fault parse_fault(const YAML::Node & node)
{
  if (!node.IsMap()) {
    fail(node, "each entry of 'faults' must be a mapping of keys");
  }
  check_keys(
    node, {"op", "code", "count", "after", "null_entry", "empty_list", "delay_ms", "lose"},
    "a fault");
  Fault f;
  if (!node["op"]) {
    fail(node, "a fault needs 'op'");
  }
  f.op = scalar_text(node["op"], "op");
  if (!is_sdk_operation(f.op)) {
    fail(node["op"], "unknown operation '" + f.op + "'");
  }
  if (node["code"]) {
    // Signed 32-bit, or the same bits written as an unsigned (hex) number.
    const int64_t v = to_integer(node["code"], "code");
    // The accepted range joins the signed and the unsigned 32-bit ranges. `0x80000000` is read as
    // 2147483648, passes, and becomes -2147483648 through the two casts; -1 passes through
    // 4294967295 and comes out as -1 again.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max()) {
      fail(node["code"], "'code' must fit in 32 bits");
    }
    f.code = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  if (node["count"]) {
    const int64_t v = to_integer(node["count"], "count");
    // Unlike the other numbers of a fault, a count out of range is adjusted and not refused: -5 is
    // stored as -1, and 3000000000 as 2147483647.
    f.count = v < 0 ? -1 : static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
  }
  if (node["after"]) {
    const int64_t v = to_integer(node["after"], "after");
    if (v < 0 || v > std::numeric_limits<int>::max()) {
      fail(
        node["after"], "'after' must be a number of calls, 0 to " +
        std::to_string(std::numeric_limits<int>::max()) + ", not " + std::to_string(v));
    }
    f.after = static_cast<int>(v);
  }
  // Tests whether the keys are present, not their values, so even `empty_list: false` is refused
  // on another operation.
  const bool enum_only = node["null_entry"] || node["empty_list"];
  if (enum_only && f.op != "MV_CC_EnumDevices") {
    fail(node, "'null_entry' and 'empty_list' apply only to MV_CC_EnumDevices");
  }
  if (node["null_entry"]) {
    const int64_t v = to_integer(node["null_entry"], "null_entry");
    // The test uses MV_MAX_DEVICE_NUM while the message spells out 255, so the two have to be
    // changed together.
    if (v < 0 || v >= MV_MAX_DEVICE_NUM) {
      fail(node["null_entry"], "'null_entry' must be 0 to 255");
    }
    f.null_entry = static_cast<int>(v);
  }
  if (node["empty_list"]) {
    f.empty_list = to_bool(node["empty_list"], "empty_list");
  }
  if (node["delay_ms"]) {
    const int64_t v = to_integer(node["delay_ms"], "delay_ms");
    if (v < 0 || v > std::numeric_limits<int>::max()) {
      fail(
        node["delay_ms"], "'delay_ms' must be a number of milliseconds, 0 to " +
        std::to_string(std::numeric_limits<int>::max()) + ", not " + std::to_string(v));
    }
    f.delay_ms = static_cast<int>(v);
  }
  if (node["lose"]) {
    f.lose = to_bool(node["lose"], "lose");
  }
  // `lose: false` alone would do nothing.
  if (!node["code"] && !node["delay_ms"] && !enum_only && !f.lose) {
    fail(node, "a fault needs 'code', 'delay_ms', 'null_entry', 'empty_list' or 'lose'");
  }
  return f;
}

// "trigger_line: {rate_hz: 7.0, anchor: load}"; null: no line.
std::optional<double> parse_trigger_line(const YAML::Node & node, bool * system_anchor)
{
  // Returning here leaves `*system_anchor` untouched, as does a mapping without `anchor`. The
  // caller must have initialised it.
  if (node.IsNull()) {
    return std::nullopt;
  }
  if (!node.IsMap()) {
    fail(node, "'trigger_line' must be a mapping with 'rate_hz'");
  }
  check_keys(node, {"rate_hz", "anchor"}, "'trigger_line'");
  if (node["anchor"]) {
    const std::string anchor = scalar_text(node["anchor"], "anchor");
    if (anchor != "load" && anchor != "system") {
      fail(node["anchor"], "unknown anchor '" + anchor + "' (load or system)");
    }
    *system_anchor = anchor == "system";
  }
  if (!node["rate_hz"]) {
    fail(node, "'trigger_line' needs 'rate_hz'");
  }
  const double rate = to_number(node["rate_hz"], "rate_hz");
  // check_trigger_rate does not depend on YAML and returns only a text; the line number is added
  // here from the value's own node.
  const std::string problem = check_trigger_rate(rate);
  if (!problem.empty()) {
    fail(node["rate_hz"], problem);
  }
  return rate;
}

}  // namespace

// The single device carries DeviceConfig's own initial values. It does not pass through
// parse_device, so the defaults derived there from transport and index are not applied to it.
WorldConfig default_world()
{
  WorldConfig world;
  world.devices.emplace_back();
  return world;
}

// Everything is read into a local result that is moved to `*world` only at the end, so a failure
// leaves the caller's world as it was. `error` may be null; otherwise a failure sets it to origin,
// line and problem, as in `sim.yaml:7: unknown key 'widht' in a device`. `world` must not be null.
bool parse_world(
  const std::string & text, const std::string & origin, WorldConfig * world,
  std::string * error)
{
  try {
    // Syntax errors are thrown from here as YAML::Exception; the checks below throw ConfigError.
    // Both are turned into the same form of message at the end.
    const YAML::Node root = YAML::Load(text);
    WorldConfig result;
    if (root.IsNull()) {
      // An empty file: the default world.
      *world = default_world();
      return true;
    }
    if (!root.IsMap()) {
      fail(
        root,
        "the file must be a mapping with 'devices', 'faults', 'sdk_init' and 'trigger_line'");
    }
    check_keys(root, {"devices", "faults", "sdk_init", "trigger_line"}, "the file");
    if (root["trigger_line"]) {
      result.trigger_line_hz =
        parse_trigger_line(root["trigger_line"], &result.trigger_system_anchor);
    }
    if (root["sdk_init"]) {
      const std::string mode = scalar_text(root["sdk_init"], "sdk_init");
      if (mode != "counted" && mode != "global") {
        fail(root["sdk_init"], "unknown sdk_init '" + mode + "' (counted or global)");
      }
      result.sdk_init = mode == "global" ? SdkInit::kGlobal : SdkInit::kCounted;
    }
    // A missing key and an empty one differ: without `devices` the default device is used, whereas
    // `devices:` with nothing after it is a defined null node, so the loop adds nothing and the
    // world has no device. This makes a setup without cameras possible.
    if (root["devices"]) {
      const YAML::Node devices = root["devices"];
      if (!devices.IsSequence() && !devices.IsNull()) {
        fail(devices, "'devices' must be a list");
      }
      std::set<std::string> serials;
      for (const auto & item : devices) {
        // The size is read before the push, so the first device gets index 0, the second index 1.
        // The reference taken below is valid only until the next push_back, which may move the
        // elements.
        result.devices.push_back(parse_device(item, result.devices.size()));
        const std::string & serial = result.devices.back().serial;
        // Devices without a serial number are left out of the comparison, so several of them may
        // stand side by side.
        if (!serial.empty() && !serials.insert(serial).second) {
          fail(item, "serial number '" + serial + "' is used by two devices");
        }
      }
    } else {
      result.devices = default_world().devices;
    }
    if (root["faults"]) {
      const YAML::Node faults = root["faults"];
      if (!faults.IsSequence() && !faults.IsNull()) {
        fail(faults, "'faults' must be a list");
      }
      for (const auto & item : faults) {
        result.faults.push_back(parse_fault(item));
      }
    }
    *world = std::move(result);
    return true;
  } catch (const ConfigError & e) {
    if (error) {
      *error = origin + ":" + std::to_string(e.line) + ": " + e.problem;
    }
  } catch (const YAML::Exception & e) {
    // `msg` is the bare problem, whereas what() would repeat the position in the library's own
    // wording. The mark is zero-based, like that of a node.
    if (error) {
      *error = origin + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    }
  }
  return false;
}

// Reads the whole file before parsing and passes the path as the origin, so that messages point
// into the file. As with parse_world, `*world` changes only on success.
bool load_world_file(const std::string & path, WorldConfig * world, std::string * error)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) {
      *error = path + ": cannot be read: " + std::strerror(errno);
    }
    return false;
  }
  std::ostringstream text;
  // An empty file inserts no characters, which sets the fail bit of `text`, not of `in`. The empty
  // string then goes on to parse_world, which makes the default world of it.
  text << in.rdbuf();
  if (in.bad()) {
    if (error) {
      *error = path + ": cannot be read";
    }
    return false;
  }
  return parse_world(text.str(), path, world, error);
}

// Returns the first problem found, or an empty string when there is none. It repeats the tests of
// transport, size and format names that parse_device makes, so it also holds for a DeviceConfig
// that was not read from YAML.
std::string check_device(const DeviceConfig & d)
{
  if (d.transport != "gige" && d.transport != "usb3") {
    return "unknown transport '" + d.transport + "' (gige or usb3)";
  }
  // One byte of the size is kept back for a terminating zero. Lengths are in bytes, so a non-ASCII
  // letter in UTF-8 counts more than once. The model may not be empty, but the serial number below
  // may.
  if (d.model.empty() || d.model.size() >= MV_MODEL_NAME_SIZE) {
    return "'model' must be 1 to " + std::to_string(MV_MODEL_NAME_SIZE - 1) + " characters";
  }
  if (d.serial.size() >= MV_SERIAL_NUMBER_SIZE) {
    return "'serial_number' must be at most " + std::to_string(MV_SERIAL_NUMBER_SIZE - 1) +
           " characters";
  }
  uint32_t address = 0;
  // Only the verdict is used and the parsed address is dropped. For usb3 the field is not looked
  // at, whatever it holds.
  if (d.transport == "gige" && !parse_ipv4(d.ip, &address)) {
    return "'ip' must be an IPv4 address like 192.168.1.10, not '" + d.ip + "'";
  }
  if (d.width < 1 || d.width > 65535 || d.height < 1 || d.height > 65535) {
    return "'width' and 'height' must be 1 to 65535";
  }
  std::set<std::string> seen;
  for (const auto & name : d.pixel_formats) {
    const PixelFormat * f = find_pixel_format(name);
    if (f == nullptr) {
      return "unknown pixel format '" + name + "'";
    }
    if (!seen.insert(name).second) {
      return "pixel format '" + name + "' is listed twice";
    }
    // Width and height can pass singly and still be too much together: 65535 by 65535 is
    // 4294836225 pixels, just below the limit of 4294967295, so at two bytes per pixel such a
    // frame no longer fits.
    if (frame_length(*f, d.width, d.height) > std::numeric_limits<uint32_t>::max()) {
      return "a " + name + " frame of this size would not fit a 32-bit frame length";
    }
  }
  if (d.pixel_formats.empty()) {
    // Every format: the largest must fit.
    for (const auto & f : all_pixel_formats()) {
      if (frame_length(f, d.width, d.height) > std::numeric_limits<uint32_t>::max()) {
        return "frames of this size would not fit a 32-bit frame length";
      }
    }
  }
  // The limits are written as negated comparisons because any comparison with NaN is false: `!(x
  // >= 0.1)` refuses NaN, while `x < 0.1` would let it through. Infinity satisfies the comparison,
  // so where there is no upper limit it needs a test of its own.
  if (!(d.max_frame_rate >= 0.1) || !std::isfinite(d.max_frame_rate)) {
    return "'max_frame_rate' must be at least 0.1";
  }
  if (d.lose_after_s && !(*d.lose_after_s >= 0.0 && std::isfinite(*d.lose_after_s))) {
    return "'lose_after_s' must be a number of seconds, 0 or more";
  }
  if (d.absent_for_s && !(*d.absent_for_s >= 0.0 && std::isfinite(*d.absent_for_s))) {
    return "'absent_for_s' must be a number of seconds, 0 or more";
  }
  // Both ends are bounded here, so infinity and NaN fail the one comparison and no separate
  // finiteness test is needed. The same holds for the ranges below.
  if (!(std::fabs(d.clock_drift_ppm) <= 1000.0)) {
    return "'clock_drift_ppm' must be -1000 to 1000";
  }
  if (!(d.clock_offset_s >= 0.0 && d.clock_offset_s <= 1e6)) {
    return "'clock_offset_s' must be 0 to 1000000 seconds";
  }
  if (d.timestamp_tick_hz > 10000000000ull) {
    return "'timestamp_tick_hz' must be at most 10000000000";
  }
  if (!(d.delivery_latency_s >= 0.0 && d.delivery_latency_s <= 10.0) ||
    !(d.delivery_jitter_s >= 0.0 && d.delivery_jitter_s <= 10.0))
  {
    return "'delivery_latency_s' and 'delivery_jitter_s' must be 0 to 10 seconds";
  }
  if (!(std::fabs(d.ptp_sync_error_s) <= 1.0)) {
    return "'ptp_sync_error_s' must be -1 to 1 second";
  }
  if (ptp_status_index(d.ptp_status) < 0) {
    // The names are written out by hand, while the test looks them up in kPtpStatuses; a change to
    // that table has to be repeated in this message.
    return "'ptp_status' must be one of Initializing, Faulty, Disabled, Listening, PreMaster, "
           "Master, Passive, Uncalibrated, Slave; not '" + d.ptp_status + "'";
  }
  return "";
}

// The result is the position in kPtpStatuses, or -1 for a name that is not there. The comparison
// is exact, so `master` does not match `Master`.
int ptp_status_index(const std::string & name)
{
  for (unsigned i = 0; i < kPtpStatusCount; ++i) {
    if (name == kPtpStatuses[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string check_trigger_rate(double rate_hz)
{
  // No simulated sensor follows pulses faster than this, and a grab thread
  // woken more often would be close to busy waiting.
  constexpr double kMaxRate = 100000.0;
  // Zero is refused as well as negative rates, and NaN fails both comparisons. The upper limit
  // itself is allowed.
  if (!(rate_hz > 0.0 && rate_hz <= kMaxRate)) {
    std::ostringstream text;
    // The stream prints six significant digits by default, so the limit appears as 100000 but a
    // rate of 123456789 as 1.23457e+08.
    text << "'rate_hz' must be a number of pulses per second, more than 0 and at most " <<
      kMaxRate << ", not " << rate_hz;
    return text.str();
  }
  return "";
}

bool parse_ipv4(const std::string & text, uint32_t * address)
{
  uint32_t result = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') {
        return false;
      }
      ++pos;
    }
    size_t digits = 0;
    unsigned value = 0;
    // Up to four digits are taken so that the test below can see that there were too many;
    // stopping there also keeps `value` at 9999 or less, however long the run of digits. Leading
    // zeros do not mean octal here: `010` is 10, unlike in to_integer.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) {
      return false;
    }
    result = (result << 8) | value;
  }
  // Anything after the fourth part is an error, be it a fifth part, a port or a trailing space.
  if (pos != text.size()) {
    return false;
  }
  *address = result;
  return true;
}

// parse_fault accepts a fault only for the names listed here, matched exactly. A C function that
// passes a new name to its Call must be added, or no configuration file can script a fault for it.
bool is_sdk_operation(const std::string & op)
{
  static const std::set<std::string> ops = {
    "MV_CC_GetSDKVersion", "MV_CC_Initialize", "MV_CC_Finalize", "MV_CC_EnumDevices",
    "MV_CC_CreateHandle", "MV_CC_DestroyHandle", "MV_CC_OpenDevice", "MV_CC_CloseDevice",
    "MV_CC_GetOptimalPacketSize", "MV_CC_SetIntValueEx", "MV_CC_SetEnumValue",
    "MV_CC_SetEnumValueByString", "MV_CC_SetBoolValue", "MV_CC_SetFloatValue",
    "MV_CC_GetFloatValue", "MV_CC_SetExposureAutoMode", "MV_CC_SetBrightness",
    "MV_CC_SetImageNodeNum", "MV_CC_RegisterImageCallBackEx", "MV_CC_RegisterExceptionCallBack",
    "MV_CC_StartGrabbing", "MV_CC_StopGrabbing", "MV_CC_GetIntValueEx",
    "MV_CC_GetEnumValueByString", "MV_CC_SetCommandValue",
  };
  return ops.count(op) != 0;
}

}  // namespace camera_sim
