#!/usr/bin/env python3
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
Compare package.xml with what the package uses.

    package_deps.py ROOT

Collects the dependencies the repository's files name: find_package() in the
build files, "package/..." includes of the sources, public headers and tests,
the imports and package names of the launch files, and the ros2 verbs, the
`ros2 run` packages, the packages of the components loaded with `ros2
component load`, the interface types named (package/msg/Type), the
image_transport transports named on `republish` command lines and the
middleware of the real ROS 2 scenarios. Each one
must be declared in package.xml with a tag that makes it available when it is
needed (build, public headers, run time, tests), and each declared one must
be used. Prints every mismatch; exits 1 when there is one.

It reads names, not meanings: a dependency used in a way it does not look for
(a program started by a path, a library loaded by name) is not seen.
"""

import ast
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

# find_package() names and Python modules whose rosdep key differs.
KEYS = {'GTest': 'gtest', 'yaml': 'python3-yaml'}
# Provided by the compiler's platform: no rosdep key.
SYSTEM = {'Threads'}
# `ros2 VERB` -> the package of the verb (other words after "ros2" are prose).
VERBS = {'bag': 'ros2bag', 'daemon': 'ros2cli', 'component': 'ros2component',
         'launch': 'ros2launch',
         'node': 'ros2node', 'param': 'ros2param', 'pkg': 'ros2pkg', 'run': 'ros2run',
         'service': 'ros2service', 'topic': 'ros2topic'}
# image_transport transports -> the package of their plugins ("raw" is
# image_transport's own).
TRANSPORTS = {'raw': 'image_transport', 'compressed': 'compressed_image_transport',
              'compressedDepth': 'compressed_depth_image_transport',
              'theora': 'theora_image_transport'}
# Include prefixes and packages of this repository.
OWN = {'lumo_camera', 'camera_sim', 'rclcpp_standin'}

# What each tag makes available.
PROVIDES = {
    'buildtool_depend': {'buildtool'},
    'build_depend': {'build'},
    'build_export_depend': {'export'},
    'exec_depend': {'exec'},
    'depend': {'build', 'export', 'exec'},
    'test_depend': {'test'},
}


def find_packages(path, testing=None):
    """
    Return the rosdep keys of the find_package() calls of a CMake file.

    With testing=True only the calls inside if(BUILD_TESTING ...) blocks,
    with testing=False only those outside; None: all of them.
    """
    text = re.sub(r'#[^\n]*', '', path.read_text())
    if testing is not None:
        inside, outside = testing_blocks(text)
        text = inside if testing else outside
    return [KEYS.get(n, n) for n in re.findall(r'find_package\(\s*([\w-]+)', text)
            if n not in SYSTEM]


def testing_blocks(text):
    """Split CMake text into what if(BUILD_TESTING ...) blocks hold and the rest."""
    inside, outside = [], []
    depth = 0  # nesting depth within a BUILD_TESTING block, 0: outside
    for line in text.splitlines():
        stripped = line.strip()
        if depth == 0 and re.match(r'if\(\s*BUILD_TESTING\b', stripped):
            depth = 1
            continue
        if depth > 0:
            if re.match(r'if\(', stripped):
                depth += 1
            elif re.match(r'endif\(', stripped):
                depth -= 1
                if depth == 0:
                    continue
            inside.append(line)
        else:
            outside.append(line)
    return '\n'.join(inside), '\n'.join(outside)


def includes(paths):
    """Return the packages of the "package/..." includes of these files, but our own."""
    names = set()
    for path in paths:
        for header in re.findall(r'^#include "([\w-]+)/', path.read_text(), re.M):
            if header not in OWN:
                names.add(header)
    return names


def main(root):
    """Compare the package.xml in root with the uses; return the exit status."""
    root = pathlib.Path(root)
    declared = {}  # name -> set of tags
    for element in ET.parse(root / 'package.xml').getroot():
        if element.tag in PROVIDES:
            declared.setdefault(element.text.strip(), set()).add(element.tag)

    used = {}  # name -> {kind: where}

    def use(name, kind, where):
        used.setdefault(name, {}).setdefault(kind, where)

    # The build. The product's packages are linked into the installed
    # libraries, so they are needed at run time too.
    for rel in ['CMakeLists.txt', 'camera_sim/CMakeLists.txt', *sorted(
            str(p.relative_to(root)) for p in (root / 'cmake').glob('*.cmake'))]:
        for name in find_packages(root / rel, testing=False):
            if name == 'ament_cmake':
                use(name, 'buildtool', rel)
            else:
                use(name, 'build', rel)
                use(name, 'exec', rel)
        for name in find_packages(root / rel, testing=True):
            use(name, 'test', rel)
        # ament_lint_auto runs the linters that the test dependencies name.
        if 'ament_lint_auto_find_test_dependencies()' in (root / rel).read_text():
            use('ament_lint_common', 'test', rel)
    for name in includes(sorted((root / 'src').glob('*.[ch]pp'))):
        use(name, 'build', 'src/')
    for name in includes(sorted((root / 'include').rglob('*.hpp'))):
        use(name, 'export', 'include/')
    exported = re.search(r'ament_export_dependencies\(([^)]*)\)',
                         (root / 'CMakeLists.txt').read_text())
    for name in exported.group(1).split() if exported else []:
        use(name, 'export', 'ament_export_dependencies')

    # The launch files: their imports and the packages of what they start; they
    # are run with `ros2 launch`.
    def python_imports(node, kind, rel):
        modules = []
        if isinstance(node, ast.Import):
            modules = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            modules = [node.module]
        for module in (m.split('.')[0] for m in modules):
            if module not in sys.stdlib_module_names:
                use(KEYS.get(module, module), kind, rel)

    for path in sorted((root / 'launch').glob('*.py')):
        rel = str(path.relative_to(root))
        for node in ast.walk(ast.parse(path.read_text(), rel)):
            python_imports(node, 'exec', rel)
            # package='...' of the actions and descriptions (what they start).
            if (isinstance(node, ast.keyword) and node.arg == 'package' and
                    isinstance(node.value, ast.Constant) and node.value.value not in OWN):
                use(node.value.value, 'exec', rel)
        use('ros2launch', 'exec', rel)

    # The tests: CTest programs and the real ROS 2 lane.
    test_cmake = [root / 'test/CMakeLists.txt', root / 'camera_sim/test/CMakeLists.txt',
                  *sorted((root / 'test/sdk_adaptation').glob('*.cmake')),
                  root / 'test/sdk_adaptation/CMakeLists.txt']
    for path in test_cmake:
        for name in find_packages(path):
            use(name, 'test', str(path.relative_to(root)))
    test_sources = sorted([*(root / 'test').glob('*.[ch]pp'),
                           *(root / 'camera_sim/test').glob('*.[ch]pp')])
    for name in includes(test_sources):
        use(name, 'test', 'test sources')
    # The lane's own Python programs (its ROS 2 client).
    for path in sorted((root / 'test/real').glob('*.py')):
        rel = str(path.relative_to(root))
        if path.name == 'package_deps.py':
            continue
        for node in ast.walk(ast.parse(path.read_text(), rel)):
            python_imports(node, 'test', rel)
    for path in sorted((root / 'test/real').glob('*.sh')):
        rel = str(path.relative_to(root))
        text = re.sub(r'(^|\s)#[^\n]*', '', path.read_text())
        # A command continued over several lines, as one line.
        text = re.sub(r'\\\n\s*', ' ', text)
        for verb in re.findall(r'\bros2 ([a-z]+)', text):
            if verb in VERBS:
                use(VERBS[verb], 'test', rel)
        # ros2 bag record and play store and read with rosbag2's default
        # storage plugin (sqlite3 on Humble, MCAP on Jazzy).
        if re.search(r'\bros2 bag (record|play)\b', text):
            use('rosbag2_storage_default_plugins', 'test', rel)
        # The imports of Python programs written inline (python3 - <<'PY').
        for module in re.findall(r'^(?:from|import) ([A-Za-z_]\w*)', text, re.M):
            if module not in sys.stdlib_module_names:
                use(KEYS.get(module, module), 'test', rel)
        for package in re.findall(r'\bros2 run (\w+)', text):
            if package not in OWN:
                use(package, 'test', rel)
        # ros2 component load CONTAINER PACKAGE PLUGIN, and the same verb of the
        # lane's own client (roscli)
        for package in re.findall(r'\b(?:ros2|roscli) component load \S+ (\w+)', text):
            if package not in OWN:
                use(package, 'test', rel)
        for package in re.findall(r'\b([a-z][a-z0-9_]*)/(?:msg|srv|action)/[A-Z]\w*', text):
            if package not in OWN:
                use(package, 'test', rel)
        # ros2 run image_transport republish IN_TRANSPORT [OUT_TRANSPORT]
        for transports in re.findall(r'\bimage_transport republish ((?:\w+ ?){1,2})', text):
            for transport in transports.split():
                if transport in TRANSPORTS:
                    use(TRANSPORTS[transport], 'test', rel)
        for rmw in re.findall(r'RMW_IMPLEMENTATION=(\w+)', text):
            use(rmw, 'test', rel)
        # The lane's list of middlewares: ${LUMO_RMW_IMPLEMENTATIONS:-rmw_a rmw_b}
        for rmws in re.findall(r'RMW_IMPLEMENTATIONS:-([\w ]+)\}', text):
            for rmw in rmws.split():
                use(rmw, 'test', rel)

    problems = []
    for name, kinds in sorted(used.items()):
        have = set().union(*(PROVIDES[tag] for tag in declared.get(name, ())))
        if kinds.keys() & {'build', 'exec'}:
            have.add('test')  # build and run-time dependencies are there for the tests
        for kind, where in sorted(kinds.items()):
            if kind not in have:
                problems.append('{} is needed for {} ({}) but package.xml has {}'.format(
                    name, kind, where, ', '.join(sorted(declared.get(name, ()))) or 'no tag'))
    for name, tags in sorted(declared.items()):
        needed = used.get(name, {}).keys()
        for tag in sorted(tags):
            if not PROVIDES[tag] & needed:
                problems.append('package.xml has <{}>{}</{}>, which nothing needs for {}'.format(
                    tag, name, tag, ' or '.join(sorted(PROVIDES[tag]))))
            elif tag == 'depend' and 'export' not in needed:
                problems.append('package.xml has <depend>{}</depend>, which passes it on to '
                                'downstream packages, but no public header or exported '
                                'dependency needs it: build_depend and exec_depend'.format(name))

    for problem in problems:
        print('  ' + problem)
    print('package.xml: {} dependencies declared, {} used, {} mismatches'.format(
        len(declared), len(used), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
