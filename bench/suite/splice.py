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

"""
Writing one section into an existing RESULTS.md, for the --only measurements.

A section measured alone replaces its own section and its rows of the
targets table; the rest of the report stays as its own run wrote it.
"""

import json
import os
import sys
import time

from suite.common import (
    core_load, CORE_LOADS, cores_note, HERE, load1, log, real_lane_env)


def section_start(add, heading, note, intro=None):
    """Add a section's heading, for a section measured alone its note, and its intro."""
    add(heading)
    add('')
    if note:
        add(note)
        add('')
    if intro:
        add(intro)
        add('')


def section_end(lines, begin):
    """Return the index after the section starting at lines[begin]."""
    return next((i for i in range(begin + 1, len(lines))
                 if lines[i].startswith('### ') or lines[i].startswith('## ')), len(lines))


def splice_targets(path, lines, targets, target_prefix, after_prefixes):
    """Replace the target rows starting with `| target_prefix,` in lines (in place)."""
    lines[:] = [line for line in lines if not line.startswith(f'| {target_prefix},')]
    try:
        start = lines.index('## Targets')
        header = lines.index('|---|---|---|', start)
    except ValueError:
        raise RuntimeError(f'{path} has no targets table to add to')
    at = header + 1
    for i in range(header + 1, len(lines)):
        if not lines[i].startswith('|'):
            break
        if lines[i].startswith(tuple(after_prefixes)):
            at = i + 1
    lines[at:at] = targets


def splice_section(path, section, targets, target_prefix, after_prefixes):
    """
    Replace one section and its target rows in an existing report.

    The target rows starting with `| target_prefix,` go after the last target
    row that starts with one of after_prefixes; the section replaces the one
    of its heading (its first line), else goes before the viewer's section of
    the real ROS 2 lane. The rest of the report stays as its own run wrote it.
    """
    with open(path) as f:
        lines = f.read().split('\n')
    splice_targets(path, lines, targets, target_prefix, after_prefixes)
    heading = section[0]
    if heading in lines:
        begin = lines.index(heading)
        end = section_end(lines, begin)
    else:
        try:
            lane = lines.index('## Real ROS 2 Humble lane')
            begin = end = lines.index('### Viewer: image_callback per image', lane)
        except ValueError:
            raise RuntimeError(f'{path} has no real ROS 2 lane to add the section to')
    lines[begin:end] = section
    with open(path, 'w') as f:
        f.write('\n'.join(lines))
    return '\n'.join(targets + [''] + section)


def splicer(write_section, write_target_rows, target_prefix, after_prefixes=()):
    """
    Return splice(path, runs, note) for the section one --only measurement writes.

    write_section(add, runs, note) writes the section; write_target_rows(add,
    runs), when given, its rows of the targets table, each starting with
    `| target_prefix,` (see splice_section for where they go).
    """
    def splice(path, runs, note):
        section, targets = [], []
        write_section(section.append, runs, note)
        if write_target_rows:
            write_target_rows(targets.append, runs)
        return splice_section(path, section, targets, target_prefix, list(after_prefixes))
    return splice


def carry_over_only_sections(path, earlier, only_sections):
    """
    Splice the --only sections of the earlier report into the new one at path.

    only_sections: (heading, target_prefix, after_prefixes) of each section
    that only an --only run measures.
    """
    old = earlier.split('\n')
    with open(path) as f:
        new = f.read().split('\n')
    kept = []
    for heading, target_prefix, after_prefixes in only_sections:
        if heading not in old or heading in new:
            continue
        begin = old.index(heading)
        end = section_end(old, begin)
        targets = [line for line in old if line.startswith(f'| {target_prefix},')]
        splice_section(path, old[begin:end], targets, target_prefix, after_prefixes)
        kept.append(heading)
    return kept


def only_preconditions(verb, real_build, real_error):
    """RESULTS.md's path for an --only run, or None (and why) when it cannot run."""
    if not real_build:
        print(f'run_bench.py: --only {verb} needs the real ROS 2 lane: {real_error}',
              file=sys.stderr)
        return None
    path = os.path.join(HERE, 'RESULTS.md')
    if not os.path.exists(path):
        print(f'run_bench.py: --only {verb} adds to an existing {path}: run the whole '
              'benchmark first', file=sys.stderr)
        return None
    return path


def only_start(verb, real_build, real_error, quick):
    """RESULTS.md's path and the load before an --only run (path None: it cannot run)."""
    path = only_preconditions(verb, real_build, real_error)
    if path is None:
        return None, None
    load_before = load1()
    log(f'1-minute load of the machine {load_before:.2f}')
    return path, load_before


def only_run(verb, real_build, real_env, quick, real_error, heading, measure, splice):
    """
    Run one --only measurement and splice its section into RESULTS.md.

    measure(env) returns the runs; splice(path, runs, note) writes them into
    the report and returns the text written.
    """
    path, load_before = only_start(verb, real_build, real_error, quick)
    if path is None:
        return 1
    log(f'== {heading}')
    with core_load(verb):
        runs = measure(real_lane_env(real_env))
    # Every figure measured, beside the build, for a section written again.
    with open(os.path.join(real_build, 'bench', f'only_{verb}.json'), 'w') as f:
        json.dump(runs, f, default=str)
    when = time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())
    note = (f'Measured alone (`scripts/bench --only {verb}`) on '
            f'{when}, 1-minute load of the machine {load_before:.2f} before the run and '
            f'{load1():.2f} after; {cores_note(CORE_LOADS[-1])}; the rest of this report is of '
            'its own run.')
    text = splice(path, runs, note)
    print()
    print(text)
    log(f'\nUpdated the {verb} section of {path}')
    return 0
