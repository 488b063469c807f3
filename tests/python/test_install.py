"""The installed module: `cmake --install` puts it and the plug-in side by side
where Python finds them, and the module loads that plug-in file; without a
plug-in beside it the import fails and says where it looked."""
import glob
import os
import shutil
import subprocess
import sys

PROBE = """
import kestrel, numpy
scene = numpy.arange(40 * 60, dtype=numpy.uint16).reshape(40, 60) % 97
print(kestrel.__file__)
print(len(kestrel.match(scene, scene[10:20, 5:25])))
with open("/proc/self/maps") as maps:
    print(sorted({line.split()[-1] for line in maps if line.rstrip().endswith("kestrel.dll")}))
"""


def run_python(code, python_path, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(python_path)
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=120)


def test_installed_module_loads_the_plugin_beside_it(tmp_path):
    # The module and the component libraries it stands on.
    for component in ("python", "vantor_runtime"):
        subprocess.run([os.environ.get("KESTREL_CMAKE", "cmake"), "--install",
                        os.environ["KESTREL_BUILD_DIR"], "--component", component,
                        "--prefix", str(tmp_path / "prefix")],
                       check=True, capture_output=True, timeout=300)
    site = tmp_path / "prefix" / os.environ["KESTREL_PYTHON_INSTALL_DIR"]
    assert os.path.isfile(site / "kestrel.dll")
    run = run_python(PROBE, site, tmp_path)
    assert run.returncode == 0, run.stderr
    module, matches, mapped = run.stdout.splitlines()
    assert os.path.dirname(module) == str(site)
    assert int(matches) >= 1
    assert mapped == repr([str(site / "kestrel.dll")])


def test_without_the_plugin_the_import_says_where_it_looked(tmp_path):
    module = glob.glob(os.path.join(os.environ["KESTREL_BUILD_DIR"], "bin", "kestrel.cpython-*.so"))
    assert len(module) == 1
    shutil.copy(module[0], tmp_path)
    run = run_python("import kestrel", tmp_path, tmp_path)
    assert run.returncode != 0
    assert "ImportError: the vision library kestrel.dll was not found beside the module " \
           f"({tmp_path}/)" in run.stderr
