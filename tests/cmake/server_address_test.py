"""The configure step takes an https address, plain http only to a loopback
literal, and no address at all; it stops with a Turkish reason on any other."""
import subprocess
import sys

CASES = [
    ("", True),
    ("  ", True),
    ("@PELLUM_API_URL@", True),
    ("sync.example.org", True),
    ("https://sync.example.org/v1/", True),
    ("HTTPS://Sync.Example.org", True),
    ("http://127.0.0.1:8080", True),
    ("http://127.8.9.10/api", True),
    ("http://[::1]:9000/", True),
    ("http://sync.example.org", False),
    ("http://localhost:8080", False),
    ("http://127.0.0.1.example.org", False),
    ("http://127.0.0.1@example.org", False),
    ("http://10.0.0.1", False),
    ("ftp://sync.example.org", False),
    ("https://", False),
]


def main():
    cmake, check, script = sys.argv[1:4]
    failures = []
    for address, taken in CASES:
        run = subprocess.run([cmake, "-DCHECK=" + check, "-DADDRESS=" + address, "-P", script],
                             capture_output=True, text=True)
        output = run.stdout + run.stderr
        if taken and (run.returncode != 0 or "taken" not in output):
            failures.append("%r was refused: %s" % (address, output))
        if not taken and (run.returncode == 0 or "kabul edilmedi" not in output):
            failures.append("%r was taken: %s" % (address, output))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
