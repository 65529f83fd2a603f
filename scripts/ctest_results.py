#!/usr/bin/env python3
"""Reads the JUnit file that `ctest --output-junit` wrote and prints one line of counts,
"passed failed skipped", then the name of every test that failed, one a line.

A test ctest could not run (its executable missing, say) counts as failed; only a test that
skipped itself (SKIP_REGULAR_EXPRESSION, SKIP_RETURN_CODE) or is disabled counts as skipped.
"""
import sys
import xml.etree.ElementTree as ElementTree


def main(path):
    passed, failed, skipped = 0, 0, 0
    failures = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        reason = case.find("skipped")
        if status == "run":
            passed += 1
        elif status == "disabled" or (
            status == "notrun"
            and reason is not None
            and reason.get("message", "").startswith("SKIP_")
        ):
            skipped += 1
        else:
            failed += 1
            failures.append(case.get("name"))
    print(passed, failed, skipped)
    for name in failures:
        print(name)


if __name__ == "__main__":
    main(sys.argv[1])
