#!/usr/bin/env python3
"""Compiles every JavaScript and TypeScript example of the README under `tsc --strict`.

Each ```js or ```ts block becomes a module of its own (so that top-level await works and
names do not clash between examples) that begins with the import the README tells pages to
use (or has it: its './weft-access' then names the accessor module). The names an example takes from the page around it (a function it calls, bytes it
has) are declared in readme-example-globals.d.ts.

usage: check-readme-examples.py TSC README OUT_DIR DECLARATION_OR_SOURCE...
"""
import os
import re
import subprocess
import sys


def main():
    tsc, readme, out_dir, *sources = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        if old.startswith('example-'):
            os.remove(os.path.join(out_dir, old))
    text = open(readme, encoding='utf-8').read()
    access = next(s for s in sources if s.endswith('weft-access.ts'))
    access_module = os.path.splitext(os.path.abspath(access))[0]
    examples = []
    for match in re.finditer(r'^```(js|ts)\n(.*?)^```', text, re.S | re.M):
        line = text.count('\n', 0, match.start()) + 1
        path = os.path.join(out_dir, f'example-line-{line}.ts')
        with open(path, 'w', encoding='utf-8') as f:
            body = match.group(2)
            f.write(f'// README.md, the example at line {line}\n')
            if "from './weft-access'" in body:
                body = body.replace("from './weft-access'", f'from {access_module!r}')
            else:
                f.write(f'import {{ inShell, weft, weftIpc }} from {access_module!r};\n')
                f.write('void inShell, weft, weftIpc;\n')
            f.write(body)
            f.write('\nexport {};\n')
        examples.append(path)
    if not examples:
        print('no examples found in', readme)
        return 1
    command = [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'es2022',
               '--moduleResolution', 'node', '--lib', 'es2022,dom', *sources, *examples]
    done = subprocess.run(command, capture_output=True, text=True)
    print(done.stdout, done.stderr, sep='')
    print(f'{len(examples)} examples checked')
    return done.returncode


if __name__ == '__main__':
    sys.exit(main())
