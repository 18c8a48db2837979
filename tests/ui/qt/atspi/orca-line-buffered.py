#!/usr/bin/python3
"""Runs Debian's screen reader, Orca, with its debug log written line by line.

Orca writes what it speaks to its debug log ("SPEECH OUTPUT: '...'") through
an ordinary file, which Python fills in blocks of several kilobytes, so the
last things spoken would reach the file only later. Opening that one file
line-buffered lets a test read each utterance as soon as it is spoken.
Usage: orca-line-buffered.py ORCA --debug-file=PATH [orca's options...]
"""
import builtins
import runpy
import sys

DEBUG_FILE_OPTION = "--debug-file="


def main():
    orca = sys.argv[1]
    debug_file = next(a[len(DEBUG_FILE_OPTION):] for a in sys.argv
                      if a.startswith(DEBUG_FILE_OPTION))
    open_in_blocks = builtins.open

    def open_debug_file_by_line(file, mode="r", *args, **keywords):
        if file == debug_file and "b" not in mode:
            return open_in_blocks(file, mode, 1)
        return open_in_blocks(file, mode, *args, **keywords)

    builtins.open = open_debug_file_by_line
    sys.argv = sys.argv[1:]
    runpy.run_path(orca, run_name="__main__")


if __name__ == "__main__":
    main()
