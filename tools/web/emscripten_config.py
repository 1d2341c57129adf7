# The project's own emscripten config (EM_CONFIG points here): Debian's
# emscripten with its prebuilt system libraries, nothing in the home folder.
import glob, os, shutil

# emcc's optimizer needs acorn; a node that is not Debian's does not look in
# Debian's module folder.
for found in glob.glob('/usr/share/nodejs/acorn/package.json') + glob.glob('/usr/lib/nodejs/acorn/package.json'):
    os.environ.setdefault('NODE_PATH', os.path.dirname(os.path.dirname(found)))
    break

EMSCRIPTEN_ROOT = os.path.dirname(os.path.realpath(shutil.which('emcc')))
LLVM_ROOT = os.path.dirname(shutil.which('clang-14'))
BINARYEN_ROOT = os.path.dirname(os.path.dirname(shutil.which('wasm-opt')))
NODE_JS = shutil.which('node')
LLVM_ADD_VERSION = '14'
CLANG_ADD_VERSION = '14'
FROZEN_CACHE = True  # Debian ships libc, libc++ and the rest prebuilt
