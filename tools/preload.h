// What the two learner's tools share: their preload libraries, found beside the tools, and the
// start of the command they run.
#pragma once

// The usage error of a tool: `reason` and the usage line on standard error, status 2.
[[noreturn]] void usage_error(const char *reason, const char *usage);

// The path of one of the tools' libraries, in lib/systems-demo/ beside the tool's bin/ folder.
const char *library_path(const char *tool, const char *library);

// Sets up the environment so that a command started from here preloads `library`; status 125 when
// the library cannot be found or preloaded from where it is.
void preload_library(const char *tool, const char *library);

// Runs `command` in place of the tool; status 126 or 127, as a shell gives, when it cannot be
// started.
[[noreturn]] void run_command(const char *tool, char **command);
