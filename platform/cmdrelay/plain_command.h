// Command lines with no shell syntax at all, run without a shell: the same
// program, arguments, environment and exit status as "sh -c" gives them,
// one process start fewer.
#pragma once

#include <string>
#include <vector>

// The argument vector sh -c gives text, when text is nothing but words of
// [A-Za-z0-9_./:=,+-] separated by blanks and its first word is neither an
// assignment (has a '=') nor a keyword or builtin of dash, busybox ash or
// bash. false: the line needs the shell. Pure.
bool plain_command_split(const char *text, std::vector<std::string> *ret_words);

// True when word names a shell keyword or builtin (see plain_command_split).
bool plain_command_shell_word(const char *word);

// Runs text without a shell when plain_command_split allows it and PATH is
// set: the exit status as command_run_shell reports it. kPlainCommandNotRun
// when the line needs the shell, PATH is unset or empty, or the program could
// not be started (not found on PATH as dash searches it, not executable,
// neither "#!" nor an ELF image): nothing ran, and the shell is to run the
// line and report as it does.
int plain_command_run(const char *text);
constexpr int kPlainCommandNotRun = -1000;
