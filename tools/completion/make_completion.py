#!/usr/bin/python3
"""Writes a program's bash completion from its --help, which its option table
gives: the long options, which of them take a value, and what the value is.

usage: make_completion.py PROGRAM NAME OUT
"""
import re
import subprocess
import sys

# Values that name a file; a value written "a|b|c" is one of those words.
FILE_VALUES = {"FILE", "TRACE", "LIB"}


def options(help_text):
    """(long name, value name or None) for each option line of the help."""
    found = []
    for line in help_text.split("\n"):
        m = re.match(r"^  (?:-\w, |    )--([\w-]+)(?: (\S+))?", line)
        if m:
            found.append((m.group(1), m.group(2)))
    return found


def script(name, help_text):
    usage = help_text.split("\n")[0]
    takes_operands = not usage.rstrip().endswith("[OPTION]...")
    rows = options(help_text)
    files = [f"--{o}" for o, v in rows if v in FILE_VALUES]
    words = [(f"--{o}", v.split("|")) for o, v in rows if v and "|" in v and "[" not in v]
    other = [f"--{o}" for o, v in rows if v and f"--{o}" not in files
             and f"--{o}" not in dict(words)]
    function = "_dax_" + name.replace("-", "_")
    out = [f"# bash completion for {name}, made from its option table ({name} --help)",
           f"{function}() {{",
           '  local cur=${COMP_WORDS[COMP_CWORD]} prev=',
           '  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}',
           '  # --opt=value: bash splits at "=".',
           '  if [[ $cur == = ]]; then',
           '    cur=',
           '  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then',
           '    prev=${COMP_WORDS[COMP_CWORD-2]}',
           '  fi',
           '  case $prev in']
    if files:
        out.append(f'    {"|".join(files)}) COMPREPLY=($(compgen -f -- "$cur")); return ;;')
    for option, choices in words:
        out.append(f'    {option}) COMPREPLY=($(compgen -W "{" ".join(choices)}" -- "$cur")); return ;;')
    if other:
        out.append(f'    {"|".join(other)}) COMPREPLY=(); return ;;')
    out += ['  esac',
            '  if [[ $cur == -* ]]; then',
            f'    COMPREPLY=($(compgen -W "{" ".join("--" + o for o, _ in rows)}" -- "$cur"))',
            '    return',
            '  fi']
    out.append('  COMPREPLY=($(compgen -f -- "$cur"))' if takes_operands else '  COMPREPLY=()')
    out += ["}", f"complete -F {function} {name}", ""]
    return "\n".join(out)


def main():
    program, name, out = sys.argv[1:4]
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True,
                               text=True).stdout
    if not options(help_text):
        sys.exit(f"{program} --help lists no option")
    with open(out, "w", encoding="utf-8") as f:
        f.write(script(name, help_text))


if __name__ == "__main__":
    main()
