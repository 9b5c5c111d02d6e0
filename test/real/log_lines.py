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
Check that every line the components logged is one doc/log.md lists.

    log_lines.py DOC LOG_DIR

Reads the lines in the first column of DOC's tables (each `...` span a
line, its capitals standing for what varies) and every log line of
lumo_camera_node or lumo_image_viewer_node (in any namespace) in the files
under LOG_DIR; prints each line no entry matches, once, and fails if any.
"""

import os
import re
import sys

# The words that stand for what varies in the documented lines.
PLACEHOLDERS = ('WxH', 'CODE', 'NAME', 'VALUE', 'FEATURE', 'FORMAT', 'ENCODING', 'PATH',
                'URL', 'TEXT', 'N', 'M', 'R', 'S', 'V')
LOG_LINE = re.compile(
    r'\[(INFO|WARN|ERROR|DEBUG|FATAL)\] \[[0-9.]+\] '
    r'\[(?:[A-Za-z0-9_.]*\.)?(lumo_camera_node|lumo_image_viewer_node)\]: (.*)$')


def patterns(doc):
    """Return a regular expression for each documented line."""
    found = []
    placeholder = re.compile(r'\b(?:' + '|'.join(PLACEHOLDERS) + r')\b|\.\.\.')
    with open(doc, encoding='utf-8') as f:
        for row in f:
            if not row.startswith('| `'):
                continue
            first = row.split(' | ')[0]
            for span in re.findall(r'`([^`]+)`', first):
                if not placeholder.sub('', span).strip(' ,.:'):
                    continue  # no fixed text: it would match anything
                regex = ''
                last = 0
                for m in placeholder.finditer(span):
                    regex += re.escape(span[last:m.start()]) + '.*?'
                    last = m.end()
                regex += re.escape(span[last:])
                found.append(re.compile('^' + regex + '$'))
    return found


def main(doc, log_dir):
    documented = patterns(doc)
    if not documented:
        print('log_lines: no lines found in {}'.format(doc))
        return 1
    missing = {}
    count = 0
    for root, _, files in os.walk(log_dir):
        for name in sorted(files):
            if not name.endswith(('.log', '.out')):
                continue
            path = os.path.join(root, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = LOG_LINE.search(line.rstrip('\n'))
                    if not m:
                        continue
                    count += 1
                    message = m.group(3)
                    if not any(p.match(message) for p in documented):
                        missing.setdefault(message, os.path.relpath(path, log_dir))
    print('log_lines: {} lines of the components in {}, {} documented lines in {}'.format(
        count, log_dir, len(documented), doc))
    for message, where in sorted(missing.items()):
        print('  not in {}: {} (in {})'.format(os.path.basename(doc), message, where))
    return 1 if missing else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
