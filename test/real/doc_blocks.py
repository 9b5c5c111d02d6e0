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
Print a shell block of a Markdown document, as the document shows it.

A block is named by the comment line ``<!-- readme: NAME -->`` right before
its ```` ```sh ```` fence. The scenarios run the README's and doc/'s commands
from the documents themselves, so that the documents cannot drift from the
package. With ``--line N`` only the N-th command is printed (from 1; a line
ending in a backslash continues on the next). Exits with 2 and says why when
the block is not there.
"""

import argparse
import sys


def block(path, name):
    """Return the commands of the block NAME in the file PATH."""
    with open(path, encoding='utf-8') as stream:
        lines = stream.read().split('\n')
    marker = '<!-- readme: {} -->'.format(name)
    for index, line in enumerate(lines):
        if line.strip() != marker:
            continue
        if index + 1 >= len(lines) or not lines[index + 1].startswith('```sh'):
            raise LookupError('{}: the marker {} is not right before a ```sh block'.format(
                path, marker))
        body = []
        for text in lines[index + 2:]:
            if text.startswith('```'):
                return body
            body.append(text)
        raise LookupError('{}: the block {} does not end'.format(path, name))
    raise LookupError('{}: no block {}'.format(path, marker))


def commands(body):
    """Join continuation lines, so that each command is one line; drop comments."""
    joined, current = [], ''
    for text in body:
        if text.endswith('\\'):
            current += text[:-1] + ' '
            continue
        current += text
        if current.strip() and not current.lstrip().startswith('#'):
            joined.append(current)
        current = ''
    return joined


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('file')
    parser.add_argument('name')
    parser.add_argument('--line', type=int)
    args = parser.parse_args()
    try:
        found = commands(block(args.file, args.name))
    except (OSError, LookupError) as error:
        print(error, file=sys.stderr)
        return 2
    if args.line is not None:
        if not 1 <= args.line <= len(found):
            print('{}: block {} has {} commands, not {}'.format(
                args.file, args.name, len(found), args.line), file=sys.stderr)
            return 2
        found = [found[args.line - 1]]
    print('\n'.join(found))
    return 0


if __name__ == '__main__':
    sys.exit(main())
