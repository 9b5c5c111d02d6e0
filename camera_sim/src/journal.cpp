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

// The journal of SDK calls and the reports of misuse: what the calls write
// (with Sim::mu held, on the callers' threads and the grab threads) and what
// the control API reads back (on the test's threads).

#include "journal.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace camera_sim
{
namespace
{

constexpr int kMisusePrintLimit = 20;

}  // namespace

void journal_locked(Sim & s, const char * op, uintptr_t handle, std::string args, int result)
{
  JournalEntry e;
  e.seq = ++s.seq;
  e.op = op;
  e.handle = reinterpret_cast<const void *>(handle);
  e.args = std::move(args);
  e.result = result;
  e.thread = std::this_thread::get_id();
  s.journal.push_back(std::move(e));
  if (s.journal.size() > kJournalCapacity) {
    s.journal.pop_front();
  }
}

void misuse_locked(Sim & s, const std::string & what)
{
  ++s.misuse_total;
  s.misuse.push_back(what);
  if (s.misuse_printed < kMisusePrintLimit) {
    ++s.misuse_printed;
    std::fprintf(stderr, "camera_sim: misuse: %s\n", what.c_str());
    if (s.misuse_printed == kMisusePrintLimit) {
      std::fprintf(stderr, "camera_sim: further misuse is counted but not printed\n");
    }
  }
}

// ---- The control API --------------------------------------------------------

std::vector<JournalEntry> journal()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return {s.journal.begin(), s.journal.end()};
}

void clear_journal()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  s.journal.clear();
}

std::vector<std::string> journal_ops()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  std::vector<std::string> ops;
  ops.reserve(s.journal.size());
  for (const auto & e : s.journal) {
    ops.push_back(e.op);
  }
  return ops;
}

uint64_t misuse_count()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.misuse_total;
}

std::vector<std::string> misuse_reports()
{
  Sim & s = sim();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.misuse;
}

}  // namespace camera_sim
