#!/usr/bin/env python3
"""Every source is listed once among the build files: each folder of src/
lists its own (its CMakeLists.txt), and every build (Linux, Windows, the
page) takes them from there, so adding a source is one edit; a test source
that two suites build is named once too.

  check_sources.py ROOT          lists each source of ROOT/src and ROOT/tests listed twice, not
                                 at all, or listed but missing; 1 if there is any
  check_sources.py --self-test   shows that each of those is found
"""
import os
import re
import sys
import tempfile

SOURCE = re.compile(r'[A-Za-z0-9_./${}-]+\.cc\b')
ROOT_VARIABLES = ('${CMAKE_SOURCE_DIR}/', '${PROJECT_SOURCE_DIR}/')


def build_files(root):
    """Each build file with the folder its relative names start from."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
        for name in files:
            path = os.path.join(folder, name)
            if name == 'CMakeLists.txt':
                yield path, folder
            elif name.endswith('.cmake'):
                # Included files name sources from the folder that includes
                # them: cmake/*.cmake from the top, tests/*.cmake from tests/.
                yield path, root if os.path.basename(folder) == 'cmake' else folder


def listings(root):
    """How often each source is listed, by its path relative to root."""
    counts = {}
    for path, base in build_files(root):
        with open(path, encoding='utf-8') as f:
            text = '\n'.join(line.split('#', 1)[0] for line in f)
        for token in SOURCE.findall(text):
            for variable in ROOT_VARIABLES:
                if token.startswith(variable):
                    token, folder = token[len(variable):], root
                    break
            else:
                folder = base
            if '${' in token:
                continue  # a name made up at configure time (the fuzz targets)
            listed = os.path.relpath(os.path.normpath(os.path.join(folder, token)), root)
            counts[listed] = counts.get(listed, 0) + 1
    return counts


def problems(root):
    counts = listings(root)
    found = []
    for folder, _, files in [w for top in ('src', 'tests') for w in os.walk(os.path.join(root, top))]:
        for name in sorted(files):
            if name.endswith('.cc'):
                source = os.path.relpath(os.path.join(folder, name), root)
                count = counts.get(source, 0)
                if count != 1:
                    found.append('%s is listed %d times' % (source, count))
    for source in sorted(counts):
        if source.startswith('src' + os.sep) and not os.path.exists(os.path.join(root, source)):
            found.append('%s is listed but does not exist' % source)
    return sorted(found)


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        for name in ('once', 'twice', 'never', 'elsewhere'):
            write('src/part/%s.cc' % name, '')
        write('src/part/CMakeLists.txt', 'add_library(part once.cc twice.cc gone.cc)  # never.cc\n')
        write('cmake/host.cmake', 'add_library(other ${CMAKE_SOURCE_DIR}/src/part/twice.cc)\n')
        write('tests/CMakeLists.txt', 'add_executable(t ${PROJECT_SOURCE_DIR}/src/part/elsewhere.cc)\n')
        expected = ['src/part/gone.cc is listed but does not exist', 'src/part/never.cc is listed 0 times',
                    'src/part/twice.cc is listed 2 times']
        seen = problems(root)
        if seen != expected:
            print('expected %s, found %s' % (expected, seen))
            return 1
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    found = problems(argv[1])
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
