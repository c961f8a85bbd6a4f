#!/usr/bin/env python3
"""scripts/bench ends with a failing status when its bench program fails.

The script is run in this process over a stand-in build: a bench program that
prints one row and then crashes (or ends well), a cluster fixture that does
nothing, and no build step. Usage: bench_exit_status.py SOURCE_DIR
"""
import contextlib
import io
import os
import signal
import stat
import sys
import tempfile
import types

ROW = "row\tquick section\t12.5\tms\treference\t10.0\t1.25x\t-"


def load_bench(source_dir):
    path = os.path.join(source_dir, "scripts", "bench")
    module = types.ModuleType("bench_script")
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def write_program(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, stat.S_IRWXU)


def run(source_dir, program_body):
    """scripts/bench --quick --only tapscan over a program of this shell text:
    its exit status and what it printed on standard error."""
    bench = load_bench(source_dir)
    with tempfile.TemporaryDirectory() as work:
        bench.ROOT = os.path.join(work, "root")
        bench.BUILD = os.path.join(work, "build")
        bench.build = lambda: None
        write_program(os.path.join(bench.ROOT, "tests/support/pgfixture"), "exit 0")
        write_program(os.path.join(bench.BUILD, "bench/tilmora-bench"), program_body)
        argv = sys.argv
        sys.argv = ["bench", "--quick", "--only", "tapscan"]
        errors = io.StringIO()
        try:
            with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(io.StringIO()):
                status = bench.main()
        finally:
            sys.argv = argv
        return status, errors.getvalue()


def main():
    source_dir = sys.argv[1]
    failed = []
    crashed, said = run(source_dir, f"printf '{ROW}\\n'; kill -{int(signal.SIGSEGV)} $$")
    if crashed != 1:
        failed.append(f"a crashed bench program gave status {crashed!r}, not 1")
    if "quick section" not in said or "ended with -11" not in said:
        failed.append("the rows measured before the crash and the crash itself were not both reported:\n" + said)
    ended, said = run(source_dir, f"printf '{ROW}\\n'")
    if ended != 0:
        failed.append(f"a bench program that ended well gave status {ended!r}:\n" + said)
    for failure in failed:
        print("FAIL: " + failure)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
