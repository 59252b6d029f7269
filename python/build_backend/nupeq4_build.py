# SPDX-License-Identifier: MIT
"""The module's build backend (PEP 517), standard library only: pip needs
nothing from an index to build it (pip install ./python works offline, with
or without build isolation, with any CPython 3.9 or later that has pip).

- build_sdist: a source archive with the library's sources (CMakeLists.txt,
  cmake/, include/, src/, nupcore/) and the module's, laid out as this
  repository is, so that it builds by itself.
- build_wheel: builds the library and the compiled part with CMake (cmake and
  a C/C++ compiler on PATH, the interpreter's C headers: Debian's
  python3-dev), and packs the module with the library beside it. The wheel
  is tagged cp39-abi3 (CPython's stable ABI, any CPython from 3.9) for this
  machine's platform; it finds its library by its own path, not through
  LD_LIBRARY_PATH.

Paths: the source tree is this repository's python/ (the project one level
up) or an unpacked sdist (the project at its root)."""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "nupeq4"
PACKAGE_FILES = ["__init__.py", "__init__.pyi", "__main__.py", "py.typed", "_config.py.in", "_nupeq4.c"]
SDIST_TREES = ["cmake", "include", "src", "nupcore"]
SDIST_FILES = ["CMakeLists.txt", "CHANGELOG.md", "LICENSE", "python/README.md", "python/pyproject.toml",
               "python/METADATA.in", "python/build_backend/nupeq4_build.py"]


def _root():
    here = os.path.abspath(os.getcwd())
    for root in (here, os.path.dirname(here)):
        if (os.path.exists(os.path.join(root, "CMakeLists.txt")) and
                os.path.exists(os.path.join(root, "python", "nupeq4", "_nupeq4.c"))):
            return root
    raise RuntimeError(f"nupeq4: no project sources at or above {here}")


def _version(root):
    """The module's version (the tree's, 2021.2.0+<update> as CMakeLists.txt
    gives it) and the library's major version (its SONAME's)."""
    with open(os.path.join(root, "include", "nupeq4.h")) as f:
        text = f.read()
    parts = [re.search(rf"#define NUPEQ4_VERSION_{p}\s+(\d+)", text).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        update = int(re.search(r"^set\(NUPEQ4_UPDATE (\d+)\)", f.read(), re.M).group(1))
    version = ".".join(parts) + (f"+{update}" if update else "")
    return version, parts[0]


def _metadata(root, version):
    with open(os.path.join(root, "python", "METADATA.in")) as f:
        text = f.read().replace("@NUPEQ4_PACKAGE_VERSION@", version)
    with open(os.path.join(root, "python", "README.md")) as f:
        readme = f.read()
    return text + "Description-Content-Type: text/markdown\n\n" + readme


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def _sdist_filter(info):
    parts = info.name.split("/")
    if any(p in ("__pycache__", "build") or p.endswith(".egg-info") for p in parts):
        return None
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    return info


def build_sdist(sdist_directory, config_settings=None):
    root = _root()
    version, _ = _version(root)
    base = f"{NAME}-{version}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        def add_bytes(name, data):
            info = tarfile.TarInfo(f"{base}/{name}")
            info.size, info.mode = len(data), 0o644
            tar.addfile(info, io.BytesIO(data))

        add_bytes("PKG-INFO", _metadata(root, version).encode())
        # pyproject.toml at the archive's root, its backend one level down.
        with open(os.path.join(root, "python", "pyproject.toml")) as f:
            pyproject = f.read().replace('backend-path = ["build_backend"]',
                                         'backend-path = ["python/build_backend"]')
        add_bytes("pyproject.toml", pyproject.encode())
        for tree in SDIST_TREES:
            tar.add(os.path.join(root, tree), f"{base}/{tree}", filter=_sdist_filter)
        for name in SDIST_FILES:
            tar.add(os.path.join(root, name), f"{base}/{name}", filter=_sdist_filter)
        for name in PACKAGE_FILES:
            tar.add(os.path.join(root, "python", NAME, name), f"{base}/python/{NAME}/{name}",
                    filter=_sdist_filter)
    return os.path.basename(path)


def _run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"nupeq4: {' '.join(cmd)} failed:\n{r.stdout}")
    return r.stdout


def _build(root, build_dir):
    """The library and the compiled part, built by CMake for this interpreter."""
    cmake = shutil.which("cmake")
    if not cmake:
        raise RuntimeError("nupeq4: building the library needs cmake (Debian: cmake) and a C/C++ compiler")
    include = sysconfig.get_paths()["include"]
    if not os.path.exists(os.path.join(include, "Python.h")):
        raise RuntimeError(f"nupeq4: no Python.h in {include} (Debian: python3-dev)")
    cmd = [cmake, "-S", root, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
           "-DNUPEQ4_BUILD_TESTS=OFF", "-DNUPEQ4_BUILD_BENCHMARKS=OFF", "-DNUPEQ4_BUILD_EXAMPLES=OFF",
           "-DNUPEQ4_INSTALL=OFF", f"-DNUPEQ4_PYTHON={sys.executable}", f"-DNUPEQ4_PYTHON_INCLUDE={include}",
           # The libraries find each other beside themselves.
           "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_RPATH=$ORIGIN"]
    if shutil.which("ninja"):
        cmd += ["-G", "Ninja"]
    _run(cmd)
    jobs = os.environ.get("NUPEQ4_JOBS") or str(min(os.cpu_count() or 1, 4))
    _run([cmake, "--build", build_dir, "--target", "nupeq4", "nupeq4_python", "-j", jobs])


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _platform_tag():
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    root = _root()
    version, major = _version(root)
    tag = f"cp39-abi3-{_platform_tag()}"
    soname, core = f"libnupeq4.so.{major}", f"libnupcore.so.{major}"
    with tempfile.TemporaryDirectory(prefix="nupeq4-build-") as tmp:
        build_dir = os.path.join(tmp, "build")
        _build(root, build_dir)
        files = {}
        for name in ("__init__.py", "__init__.pyi", "__main__.py", "py.typed"):
            with open(os.path.join(root, "python", NAME, name), "rb") as f:
                files[f"{NAME}/{name}"] = f.read()
        with open(os.path.join(root, "python", NAME, "_config.py.in")) as f:
            config = f.read()
        for key, value in {"NUPEQ4_PACKAGE_VERSION": version, "NUPEQ4_SONAME": soname,
                           "NUPEQ4_PY_LIBRARY": soname,
                           "NUPEQ4_PY_LIBRARY_ORIGIN": "the library in this package"}.items():
            config = config.replace(f"@{key}@", value)
        files[f"{NAME}/_config.py"] = config.encode()
        for path, name in ((os.path.join(build_dir, "python", NAME, "_nupeq4.abi3.so"), "_nupeq4.abi3.so"),
                           (os.path.join(build_dir, "src", soname), soname),
                           (os.path.join(build_dir, "nupcore", core), core)):
            with open(os.path.realpath(path), "rb") as f:
                files[f"{NAME}/{name}"] = f.read()
        dist = f"{NAME}-{version}.dist-info"
        files[f"{dist}/METADATA"] = _metadata(root, version).encode()
        files[f"{dist}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: nupeq4_build\nRoot-Is-Purelib: false\n"
                                  f"Tag: {tag}\n").encode()
        files[f"{dist}/top_level.txt"] = f"{NAME}\n".encode()
        with open(os.path.join(root, "LICENSE"), "rb") as f:
            files[f"{dist}/LICENSE"] = f.read()
        record = [_record_line(n, d) for n, d in files.items()] + [f"{dist}/RECORD,,"]
        files[f"{dist}/RECORD"] = ("\n".join(record) + "\n").encode()
        wheel = f"{NAME}-{version}-{tag}.whl"
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in files.items():
                info = zipfile.ZipInfo(name, date_time=(2021, 2, 26, 0, 0, 0))
                info.external_attr = (0o755 if name.endswith((".so", f".so.{major}")) else 0o644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
    return wheel
